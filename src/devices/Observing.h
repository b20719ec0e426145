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

namespace devices {

template <class T>
ui::View observing(const rt::Published<T>& value, std::function<ui::View(const T&)> body) {
    using Watch = std::shared_ptr<rt::Subscription>;
    const rt::Published<T>* source = &value;
    return ui::StatefulView(
        [] { return std::any(Watch()); },
        [source, body = std::move(body)](std::shared_ptr<ui::StateCell> cell,
                                         std::function<void()> invalidate) {
            auto& watch = *std::any_cast<Watch>(&cell->value);
            if (invalidate && !watch)
                watch = std::make_shared<rt::Subscription>(
                    source->objectWillChange().sink([invalidate](rt::Unit) { invalidate(); }));
            return body(**source);
        });
}

// The same for a change stream: the body is made afresh on every draw and
// each change asks the host for a frame while the view is shown.
inline ui::View observing(rt::Publisher<rt::Unit> changes, std::function<ui::View()> body) {
    using Watch = std::shared_ptr<rt::Subscription>;
    return ui::StatefulView(
        [] { return std::any(Watch()); },
        [changes = std::move(changes), body = std::move(body)](std::shared_ptr<ui::StateCell> cell,
                                                                std::function<void()> invalidate) {
            auto& watch = *std::any_cast<Watch>(&cell->value);
            if (invalidate && !watch)
                watch = std::make_shared<rt::Subscription>(changes.sink([invalidate](rt::Unit) { invalidate(); }));
            return body();
        });
}

}  // namespace devices
