#pragma once
// A two-way connection to a value owned elsewhere (a model's property,
// view-local state): controls read it when they are built and write it when
// the user changes them.
#include <functional>
#include <memory>

#include "rt/Published.h"

namespace ui {

template <class T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(const T&)> set)
        : get_(std::move(get)), set_(std::move(set)) {}

    // A value nothing can change (writes are ignored).
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](const T&) {});
    }
    // A published property; the property must outlive the binding.
    static Binding of(rt::Published<T>& property) {
        return Binding([&property] { return property.value(); },
                       [&property](const T& v) { property.set(v); });
    }

    T get() const { return get_(); }
    void set(const T& value) const { set_(value); }
    T operator()() const { return get_(); }

    // A binding to a part of this value.
    template <class U>
    Binding<U> map(std::function<U(const T&)> read, std::function<void(T&, const U&)> write) const {
        auto self = *this;
        return Binding<U>([self, read] { return read(self.get()); },
                          [self, write](const U& u) {
                              T v = self.get();
                              write(v, u);
                              self.set(v);
                          });
    }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

}  // namespace ui
