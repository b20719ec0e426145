/*
 * Builds view transitions as pairs of functions that turn a view and its laid-out size into a
 * modified view, one for the active state and one for the identity state. The basic factories hand
 * such a pair to symmetric, which uses it for both insertion and removal; asymmetric and combined
 * pick or compose the sides of existing transitions. Sides are shared and const, so changing an
 * animation means building new ones.
 */
#include "ui/motion/Transition.h"

namespace ui {

namespace {

View same(const View& v, Size) {
    return v;
}

}  // namespace

AnyTransition AnyTransition::symmetric(Side side) {
    auto s = std::make_shared<const Side>(std::move(side));
    return AnyTransition(s, s);
}

AnyTransition AnyTransition::identity() {
    return symmetric({same, same, std::nullopt});
}

AnyTransition AnyTransition::opacity() {
    return symmetric({[](const View& v, Size) { return v.opacity(0); },
                      [](const View& v, Size) { return v.opacity(1); }});
}

// The identity state still applies scaleEffect, at 1 and with the same anchor, so both states
// share one structure and only the factor differs.
AnyTransition AnyTransition::scale(double scale, UnitPoint anchor) {
    return symmetric({[=](const View& v, Size) { return v.scaleEffect(scale, anchor); },
                      [=](const View& v, Size) { return v.scaleEffect(1, anchor); }});
}

AnyTransition AnyTransition::offset(double x, double y) {
    return symmetric({[=](const View& v, Size) { return v.offset(x, y); },
                      [](const View& v, Size) { return v.offset(0, 0); }});
}

AnyTransition AnyTransition::move(Edge edge) {
    return symmetric({[edge](const View& v, Size s) {
                          switch (edge) {
                              // y grows downwards, so the top is a negative offset: a view laid
                              // out 40 high moves to -40.
                              case Edge::top:
                                  return v.offset(0, -s.height);
                              case Edge::bottom:
                                  return v.offset(0, s.height);
                              case Edge::leading:
                                  return v.offset(-s.width, 0);
                              case Edge::trailing:
                                  return v.offset(s.width, 0);
                          }
                          // Reached only by an Edge value outside the enumerators; the view then
                          // stays where it is.
                          return v.offset(0, 0);
                      },
                      [](const View& v, Size) { return v.offset(0, 0); }});
}

AnyTransition AnyTransition::modifier(std::function<View(const View&)> active,
                                      std::function<View(const View&)> identity) {
    return symmetric({[active](const View& v, Size) { return active(v); },
                      [identity](const View& v, Size) { return identity(v); }});
}

AnyTransition AnyTransition::asymmetric(const AnyTransition& insertion,
                                        const AnyTransition& removal) {
    return AnyTransition(insertion.insertion_, removal.removal_);
}

AnyTransition AnyTransition::combined(const AnyTransition& other) const {
    auto combine = [](const std::shared_ptr<const Side>& outer,
                      const std::shared_ptr<const Side>& inner) {
        // The lambdas keep both sides alive through their shared pointers. Both states get the
        // same size s, and the outer animation wins when it is set.
        return std::make_shared<const Side>(Side{
            [outer, inner](const View& v, Size s) { return outer->active(inner->active(v, s), s); },
            [outer, inner](const View& v, Size s) {
                return outer->identity(inner->identity(v, s), s);
            },
            outer->animation ? outer->animation : inner->animation});
    };
    return AnyTransition(combine(insertion_, other.insertion_), combine(removal_, other.removal_));
}

AnyTransition AnyTransition::animation(std::optional<Animation> animation) const {
    auto with = [&](const std::shared_ptr<const Side>& side) {
        // Works on a copy, since other transitions may share the side; passing nullopt clears an
        // animation set earlier.
        Side s = *side;
        s.animation = animation;
        return std::make_shared<const Side>(std::move(s));
    };
    return AnyTransition(with(insertion_), with(removal_));
}

}  // namespace ui
