#pragma once
// The desktop's message buses (the session bus and the system bus), for every
// Linux service the application reads: one connection per bus, spoken to
// through GIO's D-Bus implementation on a thread of its own.
//
// Guarantees:
// - No call here waits for the bus. Connecting, every method call, every
//   match rule and every name request run on the bus thread; their answers,
//   signals and owner changes come back through the main loop, in the order
//   the bus thread saw them.
// - Every method call ends exactly once, on the main loop, never inside the
//   call that started it: with the reply, the peer's error, a time-out
//   (`Error::timeout`, after the call's own limit) or `Error::notConnected`
//   (no bus, or the connection went while it was under way).
// - A dropped handle (`Subscription`) ends what it holds: no callback of it
//   runs after it is gone, even one already on its way.
// - With no bus, a bus that accepts and never answers, or a bus that
//   restarts, `connected()` says so; the connection is tried again with a
//   growing pause (up to `kLongestRetry`), and match rules, name watches,
//   owned names and exported objects are set up again on the new connection.
//   Name watches report "" (no owner) while the bus is away.
// - What the bus brings is outside data: read it through `Value`, whose reads
//   check the type and cap texts and children.
// - Main thread only, except `Value`, which is immutable and may cross
//   threads, and the handler of `exportObjectOnBusThread`, which runs on the
//   bus thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop/bus/CappedBusStream.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

struct _GVariant;

namespace platform::dbus {

// A D-Bus value (a GVariant, held by reference). Reads answer nullopt or an
// empty value when the type is not the one asked for, so a peer that sends a
// string where a number belongs is ignored rather than believed.
class Value {
public:
    // The longest text a read returns; longer ones are cut at a character.
    static constexpr size_t kMaxText = 64 * 1024;
    // The most children a container read walks.
    static constexpr size_t kMaxChildren = 4096;
    // How deep `toJson` descends.
    static constexpr int kMaxDepth = 16;

    Value() = default;
    // Takes `v` (sinking a floating reference, or taking ownership of a full
    // one). Null gives an empty value.
    static Value adopt(_GVariant* v);
    // Adds a reference to `v`.
    static Value borrow(_GVariant* v);
    // Parses GVariant text ("('a', uint32 3)"), for tests and fixed
    // arguments; empty on a parse error.
    static Value parse(std::string_view text);
    // Reads serialised data of a given type (what arrives over the bus), as a
    // fuzz target does: empty when the type is not a valid type.
    static Value fromData(std::string_view type, std::string_view bytes);

    Value(const Value& o);
    Value(Value&& o) noexcept;
    Value& operator=(Value o) noexcept;
    ~Value();

    explicit operator bool() const { return v_ != nullptr; }
    _GVariant* get() const { return v_; }
    // The type string ("s", "a{sv}", ...); empty for an empty value.
    std::string type() const;
    bool is(std::string_view type) const;
    std::string print() const;

    // Texts: s, o and g.
    std::optional<std::string> text() const;
    std::optional<bool> boolean() const;
    // Any integer type (y n q i u x t, and h as its index).
    std::optional<int64_t> integer() const;
    // d, or any integer.
    std::optional<double> number() const;
    // ay, as bytes (capped at `kMaxBytes`).
    static constexpr size_t kMaxBytes = 16 * 1024 * 1024;
    std::optional<std::string> bytes() const;
    // as, ao and ag; other arrays give nothing.
    std::vector<std::string> texts() const;

    // Children of a container (tuple, array, dict entry, maybe), capped.
    size_t size() const;
    Value operator[](size_t i) const;
    // The value inside a variant (v); itself for any other type.
    Value unboxed() const;
    // The entry of a dictionary with string keys (a{s*}), unboxed when it is
    // a variant; empty when absent.
    Value member(std::string_view key) const;

    // A dictionary of properties as JSON: numbers, Booleans, texts, arrays
    // and nested dictionaries, capped in depth and size; other types as null.
    nlohmann::json toJson() const;

    // Builders.
    static Value of(std::string_view s);
    static Value of(const char* s) { return of(std::string_view(s)); }
    static Value of(bool b);
    static Value of(int32_t i);
    static Value of(uint32_t u);
    static Value of(int64_t i);
    static Value of(uint64_t u);
    static Value of(double d);
    static Value objectPath(std::string_view path);
    static Value byteArray(std::string_view bytes);
    static Value variant(const Value& inner);
    static Value tuple(const std::vector<Value>& items);
    // An array of `elementType` ("s", "(su)", ...), empty allowed.
    static Value array(std::string_view elementType, const std::vector<Value>& items);
    static Value strings(const std::vector<std::string>& items);
    // a{sv}: each value boxed in a variant.
    static Value properties(const std::vector<std::pair<std::string, Value>>& items);

private:
    explicit Value(_GVariant* v) : v_(v) {}
    _GVariant* v_ = nullptr;
};

struct Error {
    static constexpr const char* timeout = "org.freedesktop.DBus.Error.Timeout";
    static constexpr const char* noReply = "org.freedesktop.DBus.Error.NoReply";
    static constexpr const char* notConnected = "org.freedesktop.DBus.Error.Disconnected";
    static constexpr const char* serviceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
    static constexpr const char* nameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";
    static constexpr const char* unknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
    static constexpr const char* failed = "org.freedesktop.DBus.Error.Failed";
    // The error's name ("org.freedesktop.DBus.Error.AccessDenied") and text.
    std::string name;
    std::string message;
    // Nobody serves the destination (calls never start a service).
    bool missingService() const { return name == serviceUnknown || name == nameHasNoOwner; }
};

// Descriptors a reply carried; closed with the object unless taken.
class Descriptors {
public:
    Descriptors() = default;
    explicit Descriptors(std::vector<int> fds) : fds_(std::move(fds)) {}
    Descriptors(Descriptors&& o) noexcept : fds_(std::exchange(o.fds_, {})) {}
    Descriptors& operator=(Descriptors&& o) noexcept;
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    ~Descriptors();
    size_t size() const { return fds_.size(); }
    // The descriptor at `index` (as a reply's `h` value names it), now the
    // caller's to close; -1 when there is none.
    int take(size_t index);

private:
    std::vector<int> fds_;
};

struct Reply {
    // The reply's arguments as one tuple; empty when `error` is set.
    Value args;
    std::optional<Error> error;
    Descriptors fds;
    bool ok() const { return !error.has_value(); }
};

struct Call {
    std::string destination;
    std::string path;
    std::string interface;
    std::string method;
    // A tuple, or empty for none.
    Value args;
    std::chrono::milliseconds timeout{5000};
    // Allow the bus to start the service for this call.
    bool autoStart = false;
};

struct Signal {
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;
    Value args;
    // Where a message a monitor saw was sent (a unique or well-known name);
    // empty for a broadcast and for what a subscription receives.
    std::string destination = {};
};

// What a signal subscription matches; empty fields match anything.
struct SignalMatch {
    std::string sender;  // a well-known or unique name
    std::string path;
    // Matches the path and every path below it (for object managers).
    std::string pathNamespace;
    std::string interface;
    std::string member;
    std::string arg0;
};

// A method call to one of the application's own objects. Reply once; a call
// dropped without an answer is answered with an error.
class Invocation {
public:
    virtual ~Invocation() = default;
    virtual const std::string& sender() const = 0;
    virtual const std::string& path() const = 0;
    virtual const std::string& interface() const = 0;
    virtual const std::string& method() const = 0;
    virtual const Value& args() const = 0;
    // A tuple, or empty for no values.
    virtual void reply(const Value& values = {}) = 0;
    virtual void fail(const std::string& errorName, const std::string& message) = 0;
};

enum class BusKind { session, system };

// Where the environment says the bus of `kind` is: its address variable,
// else the session's socket in XDG_RUNTIME_DIR or the system's well-known
// socket; none for a session without either. Read anew at each call.
std::optional<std::string> busAddressFor(BusKind kind);

class Bus {
public:
    // The longest pause between two connection attempts.
    static constexpr std::chrono::seconds kLongestRetry{30};
    // How long one attempt may take before it counts as failed.
    static constexpr std::chrono::seconds kConnectTimeout{5};

    // The bus of that kind at the address its clients use
    // (DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus; DBUS_SYSTEM_BUS_ADDRESS,
    // or the system's socket), or at `address`. Never starts a bus.
    Bus(rt::MainLoop& loop, BusKind kind, std::optional<std::string> address = std::nullopt);
    // With `caps`, a connection (and monitors beside it) that cuts every
    // message larger than they allow before it is parsed (CappedBusStream.h),
    // telling each cut to `log` on the main loop.
    Bus(rt::MainLoop& loop, BusKind kind, std::optional<std::string> address, std::optional<Caps> caps,
        std::function<void(std::string line)> log);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    BusKind kind() const;
    // The loop the bus answers on.
    rt::MainLoop& loop() const;
    // True while a connection is up (after its hello).
    const rt::Published<bool>& connected() const;
    // This connection's unique name; empty while not connected.
    std::string uniqueName() const;
    // Why the last attempt failed, for logs; empty while connected.
    std::string lastError() const;

    void call(Call call, std::function<void(Reply)> done);
    // org.freedesktop.DBus.Properties: GetAll answers an a{sv} (in `args[0]`),
    // Get the value (unboxed, in `args[0]`), Set nothing.
    void getAll(std::string destination, std::string path, std::string interface,
                std::function<void(Reply)> done);
    void get(std::string destination, std::string path, std::string interface, std::string name,
             std::function<void(Reply)> done);
    void set(std::string destination, std::string path, std::string interface, std::string name,
             Value value, std::function<void(Reply)> done);

    // Signals matching `match`, on the main loop; the rule is added to the
    // bus and kept across reconnects.
    rt::Subscription subscribe(SignalMatch match, std::function<void(const Signal&)> onSignal);
    // The owner of `name` (a unique name, or "" for none): once soon after
    // this call (or after connecting), then on every change.
    rt::Subscription watchName(std::string name, std::function<void(const std::string& owner)> onOwner);

    // Owning a well-known name.
    struct NameFlags {
        bool allowReplacement = false;
        bool replace = false;
    };
    // `onOwned` with true once the name is ours, false when it is lost or
    // cannot be had (queued behind another owner counts as not ours).
    // Dropping the handle releases the name.
    rt::Subscription ownName(std::string name, NameFlags flags, std::function<void(bool owned)> onOwned);

    // Serves `path` with the interfaces of `introspectionXml` (a <node>);
    // method calls arrive on the main loop. Properties are served by the
    // handler too (org.freedesktop.DBus.Properties calls) when the XML names
    // any. Unregistered with the handle.
    rt::Subscription exportObject(std::string path, std::string introspectionXml,
                                  std::function<void(std::shared_ptr<Invocation>)> onCall);
    // The same, but each call is handed to `onCall` on the bus thread the
    // moment it arrives, for a service that must answer a flood of calls
    // without waiting for the main loop: `onCall` must not block, may touch
    // only what is safe from another thread, and may answer there. Calls may
    // still arrive (on the bus thread) shortly after the handle is dropped,
    // so `onCall` must keep alive whatever it touches.
    rt::Subscription exportObjectOnBusThread(std::string path, std::string introspectionXml,
                                             std::function<void(std::shared_ptr<Invocation>)> onCall);
    // Sends a signal from one of the application's objects; `destination`
    // empty broadcasts it.
    void emit(std::string destination, std::string path, std::string interface, std::string member,
              Value args);

    // Becomes a monitor on a connection of its own (org.freedesktop.DBus.Monitoring)
    // for messages matching `rules` (match-rule texts). Each matching method
    // call or signal arrives as a `Signal` (its `member` the method's name).
    // A monitor never sends. `onUp` tells whether monitoring is in force.
    rt::Subscription monitor(std::vector<std::string> rules, std::function<void(const Signal&)> onMessage,
                             std::function<void(bool up)> onUp = {});

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The application's two buses, made on first use and shared by every
// backend of the desktop platform (one connection each). Any client of a bus
// may send a connection a message as large as the bus allows (a gigabyte
// on a session bus), so both read through the caps, telling each cut to
// `log`.
struct Buses {
    explicit Buses(rt::MainLoop& loop, std::optional<std::string> sessionAddress = std::nullopt,
                   std::optional<std::string> systemAddress = std::nullopt,
                   std::function<void(std::string line)> log = {});
    Bus session;
    Bus system;
};

}  // namespace platform::dbus
