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
// Layout (`ui/Layout.h`) turns a view tree into frames without drawing; the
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

#include "ui/Environment.h"
#include "ui/Geometry.h"
#include "ui/Paint.h"

namespace ui {

class Node;
class Shape;
struct Element;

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
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center) const;
    View scaleEffect(double x, double y, UnitPoint anchor = UnitPoint::center) const;
    View rotationEffect(Angle angle, UnitPoint anchor = UnitPoint::center) const;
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
