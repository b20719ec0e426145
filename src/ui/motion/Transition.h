#pragma once
// Transitions: how a view comes in when it is inserted and goes out when it
// is removed, in a frame whose transaction (or the transition's own
// animation) animates.
//
// A transition is a pair of modifier states per direction: insertion runs
// from its active state to its identity state, removal from identity to
// active. The states must have the same structure (the same modifiers with
// different numbers); every number they differ in is interpolated. Views
// inserted or removed without a transition fade (`opacity`).
//
//   struct BlurFade {
//       bool active;
//       View body(const View& content) const { ... blur, opacity, scale about the top ... }
//   };
//   AnyTransition::asymmetric(
//       AnyTransition::modifier(BlurFade{true}, BlurFade{false})
//           .animation(Animation::spring(0.3, 0.9).delay(0.05)),
//       AnyTransition::modifier(BlurFade{true},
//       BlurFade{false}).animation(Animation::easeIn(0.12)));
//
// The states are drawing effects around the view as laid out: they do not
// change the layout of the container.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui/motion/Animation.h"
#include "ui/core/View.h"

namespace ui {

enum class Edge : uint8_t { top, leading, bottom, trailing };

class AnyTransition {
public:
    // A modifier state: the content and the size it was laid out at.
    using State = std::function<View(const View& content, Size size)>;
    struct Side {
        State active;
        State identity;
        std::optional<Animation> animation;  // used whatever the transaction says
    };

    static AnyTransition identity();
    static AnyTransition opacity();
    static AnyTransition scale(double scale = 0, UnitPoint anchor = UnitPoint::center);
    static AnyTransition offset(double x, double y);
    // Moves the view by its own size towards `edge`.
    static AnyTransition move(Edge edge);
    static AnyTransition modifier(std::function<View(const View&)> active,
                                  std::function<View(const View&)> identity);
    template <class M>
    requires requires(const M& m, const View& v) {
        { m.body(v) } -> std::convertible_to<View>;
    }
    static AnyTransition modifier(M active, M identity) {
        return modifier([active](const View& v) { return View(active.body(v)); },
                        [identity](const View& v) { return View(identity.body(v)); });
    }
    static AnyTransition asymmetric(const AnyTransition& insertion, const AnyTransition& removal);

    // Both transitions at once (this one outside).
    AnyTransition combined(const AnyTransition& other) const;
    // The animation this transition uses, whatever the transaction says.
    AnyTransition animation(std::optional<Animation> animation) const;

    const Side& insertion() const { return *insertion_; }
    const Side& removal() const { return *removal_; }

private:
    AnyTransition(std::shared_ptr<const Side> insertion, std::shared_ptr<const Side> removal)
        : insertion_(std::move(insertion)), removal_(std::move(removal)) {}
    static AnyTransition symmetric(Side side);

    std::shared_ptr<const Side> insertion_;
    std::shared_ptr<const Side> removal_;
};

}  // namespace ui
