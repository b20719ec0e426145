#pragma once
// View-local state: a value kept by the host for as long as the view's
// identity stays in the tree, like a model owned by the view itself.
//
//   View LevelRing(double level) {
//       return WithState<bool>(false, [=](State<bool> shown) {
//           return Circle().trim(0, shown.get() ? level : 0).stroke(Color::white, 3)
//               .onAppear([shown] {
//                   withAnimation(Animation::easeOut(0.8).delay(0.25), [&] { shown.set(true); });
//               });
//       });
//   }
//
// Setting the state asks the host for a new frame (in the current
// transaction, so a set inside `withAnimation` animates). Without a host
// (a plain layout or a static image) the state is the initial value.
#include <functional>
#include <memory>

#include "ui/core/Binding.h"
#include "ui/core/View.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

template <class T>
class State {
public:
    State(std::shared_ptr<StateCell> cell, std::function<void()> invalidate)
        : cell_(std::move(cell)), invalidate_(std::move(invalidate)) {}

    const T& get() const { return *std::any_cast<T>(&cell_->value); }
    void set(T value) const {
        cell_->value = std::move(value);
        if (invalidate_) invalidate_();
    }
    Binding<T> binding() const {
        auto self = *this;
        return Binding<T>([self] { return self.get(); }, [self](const T& v) { self.set(v); });
    }

private:
    std::shared_ptr<StateCell> cell_;
    std::function<void()> invalidate_;
};

// The type-erased form of `WithState`.
View StatefulView(std::function<std::any()> initial,
                  std::function<View(std::shared_ptr<StateCell>, std::function<void()>)> body);

template <class T>
View WithState(T initial, std::function<View(State<T>)> body) {
    return StatefulView([initial] { return std::any(initial); },
                        [body = std::move(body)](std::shared_ptr<StateCell> cell,
                                                 std::function<void()> invalidate) {
                            return body(State<T>(std::move(cell), std::move(invalidate)));
                        });
}

}  // namespace ui
