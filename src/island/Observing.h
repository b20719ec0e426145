#pragma once
// Views made afresh from observed models whenever they are drawn; while such
// a view is shown, each change asks the host for a frame. The subscription
// lives in the view's state, so it ends when the view leaves. What is
// observed must outlive the view. Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "rt/Published.h"
#include "ui/core/State.h"

namespace island {

// Rebuilt whenever any of `changes` fires (models' `objectWillChange`).
inline ui::View observing(std::vector<rt::Publisher<rt::Unit>> changes,
                          std::function<ui::View()> body) {
    using Watch = std::shared_ptr<std::vector<rt::Subscription>>;
    return ui::StatefulView(
        [] { return std::any(Watch()); },
        [changes = std::move(changes), body = std::move(body)](std::shared_ptr<ui::StateCell> cell,
                                                               std::function<void()> invalidate) {
            auto& watch = *std::any_cast<Watch>(&cell->value);
            if (invalidate && !watch) {
                watch = std::make_shared<std::vector<rt::Subscription>>();
                for (const auto& publisher : changes)
                    watch->push_back(publisher.sink([invalidate](rt::Unit) { invalidate(); }));
            }
            return body();
        });
}

// Rebuilt from one published value.
template <class T>
ui::View observing(const rt::Published<T>& value, std::function<ui::View(const T&)> body) {
    const rt::Published<T>* source = &value;
    return observing({value.objectWillChange()},
                     [source, body = std::move(body)] { return body(**source); });
}

}  // namespace island
