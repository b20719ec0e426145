#pragma once
// The device views observe their monitors through the island's helper.
#include "island/Observing.h"

namespace devices {

using island::observing;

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
