#pragma once
// A view made afresh from a published value whenever it is drawn; while it
// is shown, each publication asks the host for a frame. The subscription
// lives in the view's state, so it ends when the view leaves. The published
// value must outlive the view. Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "rt/Published.h"
#include "ui/core/State.h"

namespace devices {

// The same for a view that reads several sources: every change of any of
// them asks for a frame. The sources must outlive the view.
inline ui::View observingChanges(std::vector<rt::Publisher<rt::Unit>> changes,
                                 std::function<ui::View()> body) {
    using Watches = std::shared_ptr<std::vector<rt::Subscription>>;
    return ui::StatefulView(
        [] { return std::any(Watches()); },
        [changes = std::move(changes), body = std::move(body)](std::shared_ptr<ui::StateCell> cell,
                                                               std::function<void()> invalidate) {
            auto& watches = *std::any_cast<Watches>(&cell->value);
            if (invalidate && !watches) {
                watches = std::make_shared<std::vector<rt::Subscription>>();
                for (const auto& change : changes)
                    watches->push_back(change.sink([invalidate](rt::Unit) { invalidate(); }));
            }
            return body();
        });
}

template <class T>
ui::View observing(const rt::Published<T>& value, std::function<ui::View(const T&)> body) {
    const rt::Published<T>* source = &value;
    return observingChanges({value.objectWillChange()},
                            [source, body = std::move(body)] { return body(**source); });
}

}  // namespace devices
