/*
 * Boxes a value behind a shared pointer to a const base, so copies are cheap and share one
 * immutable value, and equality is answered through a virtual call.
 */
#pragma once
// Any value that can be compared for equality, type-erased: what implicit
// animations, `onChange` and keyframe triggers watch between frames.
#include <concepts>
#include <memory>
#include <typeinfo>

namespace ui {

class EquatableValue {
public:
    EquatableValue() = default;
    // Excluding `EquatableValue` itself keeps a copy from being boxed inside another box.
    template <class T>
    requires std::equality_comparable<T> &&
        (!std::same_as<std::decay_t<T>, EquatableValue>)EquatableValue(T value)
        : box_(std::make_shared<Box<std::decay_t<T>>>(std::move(value))) {}

    bool operator==(const EquatableValue& o) const {
        // Two empty values are equal; an empty one differs from any boxed one.
        if (!box_ || !o.box_) return !box_ && !o.box_;
        return box_->equals(*o.box_);
    }
    template <class T>
    const T* get() const {
        // Only the exact stored type matches: a boxed int asked for as double gives null.
        auto* b = dynamic_cast<const Box<T>*>(box_.get());
        return b ? &b->value : nullptr;
    }
    bool hasValue() const { return box_ != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool equals(const Base& o) const = 0;
    };
    template <class T>
    struct Box final : Base {
        explicit Box(T v) : value(std::move(v)) {}
        bool equals(const Base& o) const override {
            // Values of different types compare unequal, even an int 1 and a double 1.0.
            auto* b = dynamic_cast<const Box<T>*>(&o);
            return b && b->value == value;
        }
        T value;
    };
    std::shared_ptr<const Base> box_;
};

}  // namespace ui
