// onAppear, onDisappear and onChange: the runtime compares each frame's tree
// with the last one and posts the handlers (see ui/hosting/ViewRuntime.h). And the
// equatable view, which compares its value the same way.
#include "ui/controls/ControlSupport.h"
#include "ui/core/EquatableView.h"
#include "ui/core/Node.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

// Carries one set of handlers around a child and runs none itself: after layout it hands them to
// the runtime with its element.
class LifecycleNode final : public UnaryNode {
public:
    LifecycleNode(View child, ViewRuntime::Lifecycle handlers)
        : UnaryNode(std::move(child)), handlers_(std::move(handlers)) {}
    void didLayout(const Element& e, ViewRuntime& rt) const override {
        rt.noteLifecycle(e, handlers_);
    }

private:
    ViewRuntime::Lifecycle handlers_;
};

// Each modifier wraps the view in a node of its own, so chained onAppear and onChange calls nest
// and do not overwrite each other's handlers.
View withLifecycle(const View& v, ViewRuntime::Lifecycle h) {
    return View(std::make_shared<LifecycleNode>(v, std::move(h)));
}

}  // namespace

View View::onAppear(std::function<void()> action) const {
    ViewRuntime::Lifecycle h;
    h.onAppear = std::move(action);
    return withLifecycle(*this, std::move(h));
}

View View::onDisappear(std::function<void()> action) const {
    ViewRuntime::Lifecycle h;
    h.onDisappear = std::move(action);
    return withLifecycle(*this, std::move(h));
}

View View::onChange(
    EquatableValue value,
    std::function<void(const EquatableValue&, const EquatableValue&)> action) const {
    ViewRuntime::Lifecycle h;
    h.watched = std::move(value);
    h.onChange = std::move(action);
    return withLifecycle(*this, std::move(h));
}

View View::onChange(EquatableValue value, std::function<void()> action) const {
    return onChange(
        std::move(value),
        [action = std::move(action)](const EquatableValue&, const EquatableValue&) { action(); });
}

// Keeps the last view and its value in the runtime's state cell for this identity. `body` runs
// again only when the value differs, so whatever else it reads must be part of `value` or the view
// goes stale.
View EquatableView(EquatableValue value, std::function<View()> body) {
    struct Built {
        EquatableValue value;
        View view;
    };
    return WithContext([value = std::move(value), body = std::move(body)](const BuildContext& c) {
        // Without a runtime there is no cell to keep the view in, so it is built every time.
        if (!c.runtime) return body();
        auto cell = c.runtime->stateCell(c.identity, [] { return std::any(); });
        // A new cell holds an empty std::any, for which the cast gives null, so the first build
        // goes on to body().
        if (auto* built = std::any_cast<Built>(&cell->value); built && built->value == value)
            return built->view;
        View v = body();
        cell->value = Built{value, v};
        return v;
    });
}

}  // namespace ui
