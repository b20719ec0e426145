#pragma once
// A view is an immutable description of a piece of interface, cheap to copy
// (it shares its node). Feature code builds views with functions that read
// like the description of the screen:
//
//   HStack({.spacing = 6}, {Image("speaker.wave.2.fill").font(13, FontWeight::semibold),
//   Text(title)})
//       .padding(Edges::horizontal, 12)
//       .frame({.maxWidth = inf, .alignment = Alignment::leading})
//
// A feature view may also be a small struct with `View body() const`; it
// converts to a View wherever one is expected.
//
// Layout (`ui/core/Layout.h`) turns a view tree into frames without drawing; the
// renderer paints those frames; the pointer dispatcher routes input to the
// handlers attached here.
#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/core/Environment.h"
#include "ui/core/EquatableValue.h"
#include "ui/core/Geometry.h"
#include "ui/drawing/Paint.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Keyframes.h"
#include "ui/motion/SymbolEffect.h"

namespace ui {

class Node;
class Shape;
struct Element;
class AnyTransition;
struct Transaction;
struct MenuItem;
struct DragPayload;
struct DropInfo;
enum class KeyboardShortcut : uint8_t;
template <class T>
class Binding;

enum class BlendMode : uint8_t {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    softLight,
    hardLight,
    difference,
    exclusion,
    plusLighter,
    destinationOut,
    destinationOver,
    sourceAtop
};

enum class ContentMode : uint8_t { fit, fill };

struct FrameOptions {
    std::optional<double> width;
    std::optional<double> height;
    Alignment alignment = Alignment::center;
};

struct FlexFrameOptions {
    std::optional<double> minWidth, idealWidth, maxWidth;
    std::optional<double> minHeight, idealHeight, maxHeight;
    Alignment alignment = Alignment::center;
};

// The size of a view and where its alignment guides lie, for alignment guide
// computations.
struct ViewDimensions {
    double width = 0;
    double height = 0;
    double operator[](HorizontalAlignment a) const;
    double operator[](VerticalAlignment a) const;
    // Baselines (absent for views without text: then the bottom edge).
    std::optional<double> firstBaseline, lastBaseline;
};

// Pointer input delivered to gesture handlers, in the view's own coordinates.
struct DragValue {
    Point startLocation;
    Point location;
    Size translation;
    Size velocity;  // points per second
};

struct DragGesture {
    double minimumDistance = 10;
    std::function<void(const DragValue&)> onChanged;
    std::function<void(const DragValue&)> onEnded;
};

enum class ScrollPhase : uint8_t { none, mayBegin, began, changed, ended, cancelled };

// A scroll wheel or trackpad event, raw: the receiver interprets it.
struct ScrollEvent {
    Point location;     // in the receiving view's coordinates
    double deltaX = 0;  // points (trackpad) or lines turned to points (wheel)
    double deltaY = 0;
    bool hasPreciseDeltas = false;  // true for a trackpad
    ScrollPhase phase = ScrollPhase::none;
    ScrollPhase momentumPhase = ScrollPhase::none;
};

// A preference key: a value that views write and ancestors read.
//   struct HubPageHeightKey {
//       using Value = std::map<int, double>;
//       static Value defaultValue() { return {}; }
//       static void reduce(Value& value, const Value& next) { ... }
//   };
template <class K>
concept PreferenceKey = requires(typename K::Value& v, const typename K::Value& n) {
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
    K::reduce(v, n);
};

// The type-erased form of a preference key.
struct PreferenceKeyInfo {
    std::type_index type;
    std::function<std::any()> defaultValue;
    std::function<void(std::any&, const std::any&)> reduce;
    std::function<bool(const std::any&, const std::any&)> equal;

    template <PreferenceKey K>
    static const PreferenceKeyInfo& of() {
        static const PreferenceKeyInfo info{typeid(K), [] { return std::any(K::defaultValue()); },
                                            [](std::any& v, const std::any& n) {
                                                K::reduce(
                                                    *std::any_cast<typename K::Value>(&v),
                                                    std::any_cast<const typename K::Value&>(n));
                                            },
                                            [](const std::any& a, const std::any& b) {
                                                return std::any_cast<const typename K::Value&>(a) ==
                                                       std::any_cast<const typename K::Value&>(b);
                                            }};
        return info;
    }
};

class View {
public:
    View();  // shows nothing and takes no space in a stack
    explicit View(std::shared_ptr<const Node> node);
    template <class T>
    requires requires(const T& t) {
        { t.body() } -> std::convertible_to<View>;
    } &&(!std::derived_from<T, View>)View(const T& v) : View(View(v.body())) {
    }

    const std::shared_ptr<const Node>& node() const { return node_; }
    bool isEmpty() const;

    // --- Layout
    View padding(double length = 16) const;
    View padding(Edges edges, double length) const;
    View padding(EdgeInsets insets) const;
    View frame(FrameOptions options) const;
    View frame(FlexFrameOptions options) const;
    View frame(double width, double height, Alignment alignment = Alignment::center) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View layoutPriority(double priority) const;
    View offset(double x, double y) const;
    View position(double x, double y) const;
    View aspectRatio(std::optional<double> ratio, ContentMode mode) const;
    View scaledToFit() const { return aspectRatio(std::nullopt, ContentMode::fit); }
    View scaledToFill() const { return aspectRatio(std::nullopt, ContentMode::fill); }
    View alignmentGuide(HorizontalAlignment g,
                        std::function<double(const ViewDimensions&)> fn) const;
    View alignmentGuide(VerticalAlignment g, std::function<double(const ViewDimensions&)> fn) const;
    View overlay(View content, Alignment alignment = Alignment::center) const;
    View background(View content, Alignment alignment = Alignment::center) const;
    // A background of a style filling a shape (a rectangle when absent).
    View background(const ShapeStyle& style) const;
    View background(const ShapeStyle& style, const Shape& shape) const;
    View gridCellColumns(int count) const;
    View hidden() const;

    // --- Identity: a view with an explicit id is a new view when the id
    // changes; tests find frames by it.
    View id(std::string id) const;
    View id(long long id) const;

    // --- Environment
    View font(const Font& font) const;
    View font(double size, FontWeight weight = FontWeight::regular,
              FontDesign design = FontDesign::standard) const;
    View fontWeight(FontWeight weight) const;
    View fontDesign(FontDesign design) const;
    View monospacedDigit() const;
    View bold() const { return fontWeight(FontWeight::bold); }
    View tracking(double points) const;
    View foregroundStyle(const ShapeStyle& style) const;
    View foregroundColor(const Color& color) const { return foregroundStyle(color); }
    View lineLimit(std::optional<int> lines) const;
    View truncationMode(TruncationMode mode) const;
    View minimumScaleFactor(double factor) const;
    View lineSpacing(double spacing) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View textCase(TextCase textCase) const;
    View colorScheme(ColorScheme scheme) const;
    View disabled(bool disabled = true) const;
    View symbolRenderingMode(SymbolRenderingMode mode) const;
    View environment(std::function<void(Environment&)> change) const;

    // --- Effects
    View opacity(double opacity) const;
    // An opacity read when the view is drawn, for a timeline that only fades
    // what it shows (see `TimelineContext::drawn`). Main thread only.
    View opacity(std::shared_ptr<const double> live) const;
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center) const;
    View scaleEffect(double x, double y, UnitPoint anchor = UnitPoint::center) const;
    View rotationEffect(Angle angle, UnitPoint anchor = UnitPoint::center) const;
    // A turn read when the view is drawn, for a timeline that only turns what
    // it shows (see `TimelineContext::drawn`); its ink is counted for every
    // angle, so that the region it had covers the next turn. Not animated.
    // Main thread only.
    View rotationEffect(std::shared_ptr<const Angle> live,
                        UnitPoint anchor = UnitPoint::center) const;
    View clipShape(const Shape& shape) const;
    View clipped() const;
    View mask(View mask, Alignment alignment = Alignment::center) const;
    View blur(double radius, bool opaque = false) const;
    View shadow(const Color& color, double radius, double x = 0, double y = 0) const;
    View blendMode(BlendMode mode) const;
    View grayscale(double amount) const;
    View brightness(double amount) const;
    View contrast(double amount) const;
    View compositingGroup() const;
    // Draws this view once into an image and draws that image again (through
    // whatever transform and opacity are in effect) for as long as `key`, the
    // view's size and the drawing scale stay the same: for a view that looks
    // the same from frame to frame but is moved, turned or faded. `key` is
    // the caller's word that the content has not changed; `resolution` (at
    // most 1) draws it with fewer pixels, which a wide blur does not show.
    View drawingCache(uint64_t key, double resolution = 1) const;
    View drawingGroup() const { return compositingGroup(); }
    // The system glass, approximated: the backdrop under `shape` blurred and
    // tinted, behind this view.
    View glassEffect(const Shape& shape, std::optional<Color> tint = std::nullopt) const;

    // --- Pointer input
    View onTapGesture(std::function<void()> action) const {
        return onTapGesture(1, std::move(action));
    }
    View onTapGesture(int count, std::function<void()> action) const;
    View onHover(std::function<void(bool)> action) const;
    View gesture(DragGesture drag) const;
    View onScroll(std::function<void(const ScrollEvent&)> action) const;
    View onLongPressGesture(std::function<void()> action, double minimumDuration = 0.5,
                            double maximumDistance = 10) const;
    View contentShape(const Shape& shape) const;
    View allowsHitTesting(bool enabled) const;
    View help(std::string text) const;

    // --- Preferences
    template <PreferenceKey K>
    View preference(typename K::Value value) const {
        return preference(PreferenceKeyInfo::of<K>(), std::any(std::move(value)));
    }
    template <PreferenceKey K>
    View onPreferenceChange(std::function<void(const typename K::Value&)> action) const {
        return onPreferenceChange(PreferenceKeyInfo::of<K>(),
                                  [action = std::move(action)](const std::any& v) {
                                      action(std::any_cast<const typename K::Value&>(v));
                                  });
    }
    View preference(const PreferenceKeyInfo& key, std::any value) const;
    View onPreferenceChange(const PreferenceKeyInfo& key,
                            std::function<void(const std::any&)> action) const;

    // --- Animation (ui/motion/AnimationModifiers.cpp; the runtime is ui/hosting/ViewRuntime.h)
    // Changes inside animate with `animation` in the frames where `value`
    // changed (none: those changes do not animate).
    View animation(std::optional<Animation> animation, EquatableValue value) const;
    // Edits the transaction for changes inside.
    View transaction(std::function<void(Transaction&)> edit) const;
    // How this view comes in and goes out (ui/motion/Transition.h).
    View transition(const AnyTransition& transition) const;
    View contentTransition(ContentTransition transition) const;
    View symbolEffect(SymbolEffect effect, SymbolEffectOptions options = {}) const;
    // Runs `tracks` on the fields of a `T` that starts at `initial` each time
    // `trigger` changes; `content` shows this view with the current values.
    template <class T>
    View keyframeAnimator(T initial, EquatableValue trigger,
                          std::function<View(const View&, const T&)> content,
                          std::vector<KeyframeTrackOn<T>> tracks) const {
        std::vector<double T::*> fields;
        std::vector<double> start;
        std::vector<std::pair<size_t, KeyframeTrack>> erased;
        for (auto& t : tracks) {
            size_t i = 0;
            while (i < fields.size() && fields[i] != t.field) ++i;
            if (i == fields.size()) {
                fields.push_back(t.field);
                start.push_back(initial.*(t.field));
            }
            erased.emplace_back(i, std::move(t.track));
        }
        return keyframeAnimator(
            std::move(start), std::move(trigger),
            [initial, fields, content = std::move(content)](const View& v,
                                                            const std::vector<double>& values) {
                T current = initial;
                for (size_t i = 0; i < fields.size(); ++i) current.*(fields[i]) = values[i];
                return content(v, current);
            },
            std::move(erased));
    }
    View keyframeAnimator(std::vector<double> initial, EquatableValue trigger,
                          std::function<View(const View&, const std::vector<double>&)> content,
                          std::vector<std::pair<size_t, KeyframeTrack>> tracks) const;

    // --- Lifecycle (ui/motion/Lifecycle.cpp): handlers run on the main loop after
    // the frame that showed the view, removed it, or saw the value change.
    View onAppear(std::function<void()> action) const;
    View onDisappear(std::function<void()> action) const;
    View onChange(
        EquatableValue value,
        std::function<void(const EquatableValue& old, const EquatableValue& now)> action) const;
    View onChange(EquatableValue value, std::function<void()> action) const;

    // --- Controls and input (ui/Controls*.cpp, ui/hosting/KeyboardDispatcher.h)
    View buttonStyle(ButtonStyle style) const;
    View toggleStyle(ToggleStyle style) const;
    View pickerStyle(PickerStyle style) const;
    View menuStyle(MenuStyle style) const;
    View menuIndicatorHidden(bool hidden = true) const;
    View controlSize(ControlSize size) const;
    View labelsHidden(bool hidden = true) const;
    View labelStyle(LabelStyle style) const;
    // Return (defaultAction) or Escape (cancelAction) presses this button
    // when no focused text field takes the key.
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    // A menu shown on a secondary click.
    View contextMenu(std::vector<MenuItem> items) const;
    // A drag source: dragging this view out carries what `payload` gives.
    View onDrag(std::function<DragPayload()> payload) const;
    // A drop target for file URLs: `isTargeted` follows a matching drag over
    // the view; `perform` receives the dropped files (true: accepted).
    View onDrop(Binding<bool> isTargeted, std::function<bool(const DropInfo&)> perform) const;

private:
    std::shared_ptr<const Node> node_;
};

// Views combined without a container: inside a stack their children are the
// stack's children.
View Group(std::vector<View> children);
// Nothing at all (a false `if` branch).
inline View EmptyView() {
    return View();
}
// `content` when `condition` holds, else nothing.
inline View when(bool condition, const View& content) {
    return condition ? content : View();
}

}  // namespace ui
