#pragma once
// A view made afresh from a published value whenever it is drawn; while it
// is shown, each publication asks the host for a frame. The subscription
// lives in the view's state, so it ends when the view leaves. The published
// value must outlive the view. Main thread only.
#include <any>
#include <functional>
#include <memory>

#include "rt/Published.h"
#include "ui/core/State.h"

namespace ui {

template <class T>
View observing(const rt::Published<T>& value, std::function<View(const T&)> body) {
    using Watch = std::shared_ptr<rt::Subscription>;
    const rt::Published<T>* source = &value;
    return StatefulView(
        [] { return std::any(Watch()); },
        [source, body = std::move(body)](std::shared_ptr<StateCell> cell,
                                         std::function<void()> invalidate) {
            auto& watch = *std::any_cast<Watch>(&cell->value);
            if (invalidate && !watch)
                watch = std::make_shared<rt::Subscription>(
                    source->objectWillChange().sink([invalidate](rt::Unit) { invalidate(); }));
            return body(**source);
        });
}

}  // namespace ui
