#pragma once
// A view made afresh whenever it is drawn, that asks its host for a frame
// whenever one of the given objects is about to change, for as long as it
// is shown. The objects must outlive the view. Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "rt/Published.h"
#include "ui/core/State.h"

namespace agents {

inline ui::View observingChanges(std::vector<rt::Publisher<rt::Unit>> changes,
                                 std::function<ui::View()> body) {
    using Watch = std::shared_ptr<std::vector<rt::Subscription>>;
    return ui::StatefulView(
        [] { return std::any(Watch()); },
        [changes = std::move(changes), body = std::move(body)](std::shared_ptr<ui::StateCell> cell,
                                                               std::function<void()> invalidate) {
            auto& watch = *std::any_cast<Watch>(&cell->value);
            if (invalidate && !watch) {
                watch = std::make_shared<std::vector<rt::Subscription>>();
                for (const auto& change : changes)
                    watch->push_back(change.sink([invalidate](rt::Unit) { invalidate(); }));
            }
            return body();
        });
}

}  // namespace agents
