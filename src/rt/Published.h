#pragma once
// Published values and event streams, and the operators the wiring uses.
//
// Guarantees:
// - `Subject<T>::send` delivers synchronously, on the sending thread, to the
//   subscribers present when `send` began, in subscription order. A
//   subscriber cancelled during a delivery receives nothing more, even later
//   in the same delivery. Subjects and publishers are main-thread objects;
//   hop work from other threads with `MainLoop::post` first.
// - `Published<T>`: a new subscriber receives the current value at once,
//   during `sink`, then every assignment (equal values too). An assignment
//   is delivered BEFORE the stored value changes, so a subscriber that reads
//   the property sees the old value and receives the new one as argument.
//   `objectWillChange()` fires before each delivery.
// - `Subscription` cancels on destruction. Cancelling is idempotent and may
//   happen inside the subscriber's own callback.
// - Operators keep their state per subscription: two subscribers of one
//   `removeDuplicates()` pipeline each see their own first value.
// - `debounce(loop, d)`: delivers the last value once `d` has passed on the
//   loop's clock without a newer one. `receiveOn(loop)`: delivers each value
//   on the loop's next pass (never inside the sending call). Neither delivers
//   after its subscription was cancelled.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "rt/MainLoop.h"

namespace rt {

// The value of a stream that only says "something happened".
struct Unit {
    bool operator==(const Unit&) const = default;
};

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            cancel();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    bool isActive() const { return cancel_ != nullptr; }

private:
    std::function<void()> cancel_;
};

// A set of subscriptions owned together (a cancellable set).
class Subscriptions {
public:
    void add(Subscription s) { items_.push_back(std::move(s)); }
    Subscriptions& operator+=(Subscription s) {
        add(std::move(s));
        return *this;
    }
    void cancelAll() { items_.clear(); }
    size_t size() const { return items_.size(); }

private:
    std::vector<Subscription> items_;
};

namespace detail {
// Subscriber list shared by subjects and published values.
template <class T>
class Fanout : public std::enable_shared_from_this<Fanout<T>> {
public:
    using Sink = std::function<void(const T&)>;
    struct Entry {
        Sink sink;
        bool alive = true;
    };

    Subscription add(Sink sink, std::shared_ptr<Entry>* out = nullptr) {
        auto e = std::make_shared<Entry>(Entry{std::move(sink)});
        entries_.push_back(e);
        if (out) *out = e;
        std::weak_ptr<Fanout> weakSelf = this->weak_from_this();
        std::weak_ptr<Entry> weakEntry = e;
        return Subscription([weakSelf, weakEntry] {
            auto entry = weakEntry.lock();
            if (!entry) return;
            entry->alive = false;
            if (auto self = weakSelf.lock()) std::erase(self->entries_, entry);
        });
    }

    void send(const T& v) {
        auto snapshot = entries_;
        for (auto& e : snapshot) {
            if (e->alive) e->sink(v);
        }
    }
    size_t count() const { return entries_.size(); }

private:
    std::vector<std::shared_ptr<Entry>> entries_;
};
}  // namespace detail

template <class T>
class Publisher {
public:
    using Sink = std::function<void(const T&)>;
    using SubscribeFn = std::function<Subscription(Sink)>;

    Publisher() : subscribe_([](Sink) { return Subscription(); }) {}
    explicit Publisher(SubscribeFn fn) : subscribe_(std::move(fn)) {}

    [[nodiscard]] Subscription sink(Sink s) const { return subscribe_(std::move(s)); }

    template <class F>
    auto map(F f) const {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        auto up = subscribe_;
        return Publisher<U>([up, f](typename Publisher<U>::Sink down) {
            return up([f, down](const T& v) { down(f(v)); });
        });
    }

    template <class P>
    Publisher<T> filter(P pred) const {
        auto up = subscribe_;
        return Publisher<T>([up, pred](Sink down) {
            return up([pred, down](const T& v) {
                if (pred(v)) down(v);
            });
        });
    }

    Publisher<T> removeDuplicates() const {
        return removeDuplicates([](const T& a, const T& b) { return a == b; });
    }

    template <class Eq>
    Publisher<T> removeDuplicates(Eq eq) const {
        auto up = subscribe_;
        return Publisher<T>([up, eq](Sink down) {
            auto last = std::make_shared<std::optional<T>>();
            return up([eq, down, last](const T& v) {
                if (*last && eq(**last, v)) return;
                *last = v;
                down(v);
            });
        });
    }

    Publisher<T> dropFirst(size_t n = 1) const {
        auto up = subscribe_;
        return Publisher<T>([up, n](Sink down) {
            auto seen = std::make_shared<size_t>(0);
            return up([n, down, seen](const T& v) {
                if ((*seen)++ < n) return;
                down(v);
            });
        });
    }

    Publisher<T> prepend(T first) const {
        auto up = subscribe_;
        return Publisher<T>([up, first](Sink down) {
            down(first);
            return up(down);
        });
    }

    Publisher<Unit> toUnit() const {
        return map([](const T&) { return Unit{}; });
    }

    Publisher<T> merge(const Publisher<T>& other) const {
        auto a = subscribe_;
        auto b = other.subscribe_;
        return Publisher<T>([a, b](Sink down) {
            auto sa = std::make_shared<Subscription>(a(down));
            auto sb = std::make_shared<Subscription>(b(down));
            return Subscription([sa, sb] {
                sa->cancel();
                sb->cancel();
            });
        });
    }

    Publisher<T> debounce(MainLoop& loop, Duration d) const {
        auto up = subscribe_;
        MainLoop* lp = &loop;
        return Publisher<T>([up, lp, d](Sink down) {
            struct State {
                WorkItem pending;
                bool alive = true;
            };
            auto st = std::make_shared<State>();
            auto inner = std::make_shared<Subscription>(up([st, lp, d, down](const T& v) {
                st->pending.cancel();
                std::weak_ptr<State> weak = st;
                st->pending = lp->after(d, [weak, down, v] {
                    auto s = weak.lock();
                    if (s && s->alive) down(v);
                });
            }));
            return Subscription([st, inner] {
                st->alive = false;
                st->pending.cancel();
                inner->cancel();
            });
        });
    }

    Publisher<T> receiveOn(MainLoop& loop) const {
        auto up = subscribe_;
        MainLoop* lp = &loop;
        return Publisher<T>([up, lp](Sink down) {
            auto alive = std::make_shared<bool>(true);
            auto inner = std::make_shared<Subscription>(up([alive, lp, down](const T& v) {
                std::weak_ptr<bool> weak = alive;
                lp->postNextPass([weak, down, v] {
                    auto a = weak.lock();
                    if (a && *a) down(v);
                });
            }));
            return Subscription([alive, inner] {
                *alive = false;
                inner->cancel();
            });
        });
    }

private:
    template <class>
    friend class Publisher;
    SubscribeFn subscribe_;
};

template <class T>
Publisher<T> merge(std::vector<Publisher<T>> sources) {
    return Publisher<T>([sources](typename Publisher<T>::Sink down) {
        auto subs = std::make_shared<std::vector<Subscription>>();
        for (const auto& s : sources) subs->push_back(s.sink(down));
        return Subscription([subs] { subs->clear(); });
    });
}

// Emits a pair once both sources have produced a value, then on every value
// of either.
template <class A, class B>
Publisher<std::pair<A, B>> combineLatest(const Publisher<A>& a, const Publisher<B>& b) {
    return Publisher<std::pair<A, B>>([a, b](typename Publisher<std::pair<A, B>>::Sink down) {
        struct State {
            std::optional<A> a;
            std::optional<B> b;
        };
        auto st = std::make_shared<State>();
        auto sa = std::make_shared<Subscription>(a.sink([st, down](const A& v) {
            st->a = v;
            if (st->b) down({*st->a, *st->b});
        }));
        auto sb = std::make_shared<Subscription>(b.sink([st, down](const B& v) {
            st->b = v;
            if (st->a) down({*st->a, *st->b});
        }));
        return Subscription([sa, sb] {
            sa->cancel();
            sb->cancel();
        });
    });
}

// An event stream: delivers only what is sent after subscribing.
template <class T = Unit>
class Subject {
public:
    Subject() : fanout_(std::make_shared<detail::Fanout<T>>()) {}
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void send(const T& v) { fanout_->send(v); }
    void send()
        requires std::is_same_v<T, Unit>
    {
        fanout_->send(Unit{});
    }

    Publisher<T> publisher() const {
        std::weak_ptr<detail::Fanout<T>> weak = fanout_;
        return Publisher<T>([weak](typename Publisher<T>::Sink s) {
            if (auto f = weak.lock()) return f->add(std::move(s));
            return Subscription();
        });
    }
    [[nodiscard]] Subscription sink(typename Publisher<T>::Sink s) const { return fanout_->add(std::move(s)); }
    size_t subscriberCount() const { return fanout_->count(); }

private:
    std::shared_ptr<detail::Fanout<T>> fanout_;
};

// A property whose changes can be observed.
template <class T>
class Published {
public:
    explicit Published(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return state_->value; }
    const T& operator*() const { return state_->value; }
    const T* operator->() const { return &state_->value; }
    operator const T&() const { return state_->value; }

    void set(T v) {
        auto keep = state_;  // a subscriber may destroy the owner
        keep->willChange.send();
        keep->fanout->send(v);
        keep->value = std::move(v);
    }
    Published& operator=(T v) {
        set(std::move(v));
        return *this;
    }
    // Changes the value in place and publishes the result.
    template <class F>
    void modify(F f) {
        T copy = state_->value;
        f(copy);
        set(std::move(copy));
    }

    Publisher<T> publisher() const {
        std::weak_ptr<State> weak = state_;
        return Publisher<T>([weak](typename Publisher<T>::Sink s) {
            auto st = weak.lock();
            if (!st) return Subscription();
            auto sub = st->fanout->add(s);
            s(st->value);
            return sub;
        });
    }
    [[nodiscard]] Subscription sink(typename Publisher<T>::Sink s) const { return publisher().sink(std::move(s)); }

    // Fires before every assignment (for views that re-render on change).
    Publisher<Unit> objectWillChange() const { return state_->willChange.publisher(); }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        T value;
        std::shared_ptr<detail::Fanout<T>> fanout = std::make_shared<detail::Fanout<T>>();
        Subject<Unit> willChange;
    };
    std::shared_ptr<State> state_;
};

// Lets delayed work "hold its owner weakly": work wrapped by `guard` does
// nothing once the owner (and with it this object) is gone.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    std::weak_ptr<void> token() const { return token_; }

    template <class F>
    auto guard(F f) const {
        std::weak_ptr<void> weak = token_;
        return [weak, f = std::move(f)](auto&&... args) mutable {
            if (weak.expired()) return;
            f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<void> token_ = std::make_shared<char>(0);
};

}  // namespace rt
