/*
 * Carries D-Bus traffic between the application's main loop and GDBus, which is driven from one
 * thread of its own. A subscribing Bus method stores its handler in Main under an id and posts the
 * work to Io on the bus thread; events come back through the loop's poster and find the handler by
 * that id. Io remembers what was asked for, so connected() can set it up again after a lost
 * connection. Value holds one reference to a GVariant and checks types before asking GLib for
 * contents.
 */
#include "platform/desktop/bus/Bus.h"

#include "rt/ThreadCheck.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace platform::dbus {

// ---------------------------------------------------------------- Value

namespace {

// The limit counts bytes, and the cut falls on the start of a UTF-8 character. If the byte at the
// limit is a continuation byte (10xxxxxx), the end moves back to the character's lead byte and the
// whole character is left out: a two-byte character astride the limit makes the text one byte
// shorter than kMaxText.
std::string cutText(const char* s, size_t length) {
    if (length <= Value::kMaxText) return std::string(s, length);
    size_t end = Value::kMaxText;
    // Never leave half a character behind.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s, end);
}

}  // namespace

// adopt() takes over the caller's reference, or sinks the floating one that a new variant starts
// with; borrow() adds a reference and leaves the caller's alone. Using the wrong one leaks the
// variant or frees it too early. Null gives an empty Value in both.
Value Value::adopt(GVariant* v) { return v ? Value(g_variant_take_ref(v)) : Value(); }
Value Value::borrow(GVariant* v) { return v ? Value(g_variant_ref(v)) : Value(); }

Value Value::parse(std::string_view text) {
    // g_variant_parse() without an end pointer reads up to a zero byte, which a view need not
    // have, hence the copy.
    const std::string owned(text);
    GError* error = nullptr;
    GVariant* v = g_variant_parse(nullptr, owned.c_str(), nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return adopt(v);
}

Value Value::fromData(std::string_view type, std::string_view bytes) {
    const std::string owned(type);
    // Only a definite type ("a{sv}", never "*" or "a?") has a layout that
    // bytes can be read as; GLib aborts on any other.
    if (!g_variant_type_string_is_valid(owned.c_str())) return {};
    if (!g_variant_type_is_definite(G_VARIANT_TYPE(owned.c_str()))) return {};
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    // FALSE makes GLib check the bytes as they are read: parts that are not well formed come out
    // as default values. The variant takes its own reference to the bytes, so ours can go right
    // after.
    GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE(owned.c_str()), data, FALSE);
    g_bytes_unref(data);
    return adopt(v);
}

// A copy shares the variant and only counts a reference. GLib never changes a finished variant and
// counts references atomically, which is what lets a Value pass between the bus thread and the
// main loop.
Value::Value(const Value& o) : v_(o.v_ ? g_variant_ref(o.v_) : nullptr) {}
Value::Value(Value&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
// The argument is already a copy or a moved Value, so swapping is enough: the old variant goes
// when o does, and assigning a Value to itself needs no test.
Value& Value::operator=(Value o) noexcept {
    std::swap(v_, o.v_);
    return *this;
}
Value::~Value() {
    if (v_) g_variant_unref(v_);
}

std::string Value::type() const { return v_ ? g_variant_get_type_string(v_) : ""; }
// The type may be a pattern, such as "r" for any tuple. Text that is no type string gives false,
// because G_VARIANT_TYPE() may only be used on a valid one.
bool Value::is(std::string_view type) const {
    if (!v_) return false;
    const std::string owned(type);
    return g_variant_type_string_is_valid(owned.c_str()) &&
           g_variant_is_of_type(v_, G_VARIANT_TYPE(owned.c_str()));
}

std::string Value::print() const {
    if (!v_) return "";
    // TRUE writes type annotations, so that the text can be parsed back to the same type; a text
    // cut at kMaxText may no longer parse.
    gchar* s = g_variant_print(v_, TRUE);
    std::string out = cutText(s, std::strlen(s));
    g_free(s);
    return out;
}

std::optional<std::string> Value::text() const {
    if (!v_) return std::nullopt;
    // g_variant_get_string() takes these three types and no other. A string boxed in a variant
    // gives nothing here; unboxed() has to come first.
    if (!g_variant_is_of_type(v_, G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(v_, G_VARIANT_TYPE_OBJECT_PATH) &&
        !g_variant_is_of_type(v_, G_VARIANT_TYPE_SIGNATURE))
        return std::nullopt;
    gsize length = 0;
    const gchar* s = g_variant_get_string(v_, &length);
    return cutText(s, length);
}

std::optional<bool> Value::boolean() const {
    if (!v_ || !g_variant_is_of_type(v_, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(v_) != 0;
}

// Widens every D-Bus integer type to 64 bits with its sign. A handle is an index into the
// descriptors that came with the message, as Descriptors::take() wants it. Booleans and doubles
// are not converted.
std::optional<int64_t> Value::integer() const {
    if (!v_) return std::nullopt;
    switch (g_variant_classify(v_)) {
    case G_VARIANT_CLASS_BYTE: return g_variant_get_byte(v_);
    case G_VARIANT_CLASS_INT16: return g_variant_get_int16(v_);
    case G_VARIANT_CLASS_UINT16: return g_variant_get_uint16(v_);
    case G_VARIANT_CLASS_INT32: return g_variant_get_int32(v_);
    case G_VARIANT_CLASS_UINT32: return g_variant_get_uint32(v_);
    case G_VARIANT_CLASS_INT64: return g_variant_get_int64(v_);
    case G_VARIANT_CLASS_HANDLE: return g_variant_get_handle(v_);
    case G_VARIANT_CLASS_UINT64: {
        const guint64 u = g_variant_get_uint64(v_);
        // A count that does not fit is not a count we can use.
        if (u > static_cast<guint64>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    default: return std::nullopt;
    }
}

std::optional<double> Value::number() const {
    if (v_ && g_variant_is_of_type(v_, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(v_);
    // Read apart from integer(), which refuses what is above INT64_MAX. A double holds 53 bits
    // exactly, so larger counts are rounded.
    if (v_ && g_variant_is_of_type(v_, G_VARIANT_TYPE_UINT64)) return double(g_variant_get_uint64(v_));
    if (auto i = integer()) return double(*i);
    return std::nullopt;
}

std::optional<std::string> Value::bytes() const {
    if (!v_ || !g_variant_is_of_type(v_, G_VARIANT_TYPE_BYTESTRING)) return std::nullopt;
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(v_, &length, 1);
    // Unlike a text, an array that is too long is refused whole and not cut.
    if (length > kMaxBytes) return std::nullopt;
    return std::string(static_cast<const char*>(data), length);
}

std::vector<std::string> Value::texts() const {
    std::vector<std::string> out;
    // The element type must be one of these: an array of variants that hold strings gives an empty
    // list.
    if (!v_ || !(is("as") || is("ao") || is("ag"))) return out;
    const size_t n = size();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (auto t = (*this)[i].text()) out.push_back(std::move(*t));
    return out;
}

// The loops in texts(), member() and toJsonAt() take their bound from here, so children past
// kMaxChildren are left out without notice. A Value that is no container has size 0, which makes
// operator[] give an empty Value for it.
size_t Value::size() const {
    if (!v_ || !g_variant_is_container(v_)) return 0;
    return std::min<size_t>(g_variant_n_children(v_), kMaxChildren);
}

Value Value::operator[](size_t i) const {
    if (i >= size()) return {};
    // GLib hands the child out with a reference of its own, hence adopt() and not borrow().
    return adopt(g_variant_get_child_value(v_, i));
}

// Takes off one layer only: a variant within a variant stays boxed. Anything else comes back as it
// is.
Value Value::unboxed() const {
    if (v_ && g_variant_is_of_type(v_, G_VARIANT_TYPE_VARIANT)) return adopt(g_variant_get_variant(v_));
    return *this;
}

// Looks through a dictionary from the front and gives the first entry with this text key, its
// value unboxed, so that an "a{sv}" yields the inner value. A missing key gives an empty Value.
Value Value::member(std::string_view key) const {
    // The order of the tests matters: g_variant_type_element() may only be asked of an array type,
    // and an array of anything but dictionary entries is refused.
    if (!v_ || !g_variant_type_is_array(g_variant_get_type(v_)) ||
        !g_variant_type_is_dict_entry(g_variant_type_element(g_variant_get_type(v_))))
        return {};
    const size_t n = size();
    for (size_t i = 0; i < n; ++i) {
        Value entry = (*this)[i];
        auto k = entry[0].text();
        if (k && *k == key) return entry[1].unboxed();
    }
    return {};
}

namespace {

// Tries the kinds from the narrowest to the containers. Doubles and unsigned 64-bit numbers come
// before integer(), which gives nothing for a double or for a count above INT64_MAX. Each nested
// level adds one to depth, and what lies deeper than kMaxDepth becomes null, which bounds the
// recursion.
nlohmann::json toJsonAt(const Value& value, int depth) {
    const Value v = value.unboxed();
    if (!v || depth > Value::kMaxDepth) return nullptr;
    if (auto b = v.boolean()) return *b;
    if (v.is("d")) {
        const double d = *v.number();
        // JSON has no way to write an infinity or NaN.
        return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
    }
    if (v.is("t")) return g_variant_get_uint64(v.get());
    if (auto i = v.integer()) return *i;
    if (auto t = v.text()) return *t;
    // Only bytes that end in a zero are read as text, without that zero: 'h', 'i', 0 gives "hi".
    // Other byte arrays go on to the end and become arrays of numbers.
    if (auto b = v.bytes(); b && !b->empty() && b->back() == '\0') return b->substr(0, b->size() - 1);
    if (!g_variant_is_container(v.get())) return nullptr;
    const GVariantType* type = g_variant_get_type(v.get());
    if (g_variant_type_is_array(type) && g_variant_type_is_dict_entry(g_variant_type_element(type))) {
        nlohmann::json out = nlohmann::json::object();
        const size_t n = v.size();
        for (size_t i = 0; i < n; ++i) {
            const Value entry = v[i];
            auto key = entry[0].text();
            if (!key) {
                // JSON keys are text, so an integer key is written in decimal: 7 becomes "7". An
                // entry whose key is neither text nor an integer is left out.
                if (auto k = entry[0].integer()) key = std::to_string(*k);
            }
            // For a key that comes twice the last entry stays, while member() gives the first.
            if (key) out[*key] = toJsonAt(entry[1], depth + 1);
        }
        return out;
    }
    // Structs and plain arrays both become arrays, so a struct's fields are known by their
    // position alone.
    nlohmann::json out = nlohmann::json::array();
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) out.push_back(toJsonAt(v[i], depth + 1));
    return out;
}

}  // namespace

nlohmann::json Value::toJson() const { return toJsonAt(*this, 0); }

Value Value::of(std::string_view s) {
    // An empty view may have a null data pointer, so it is not passed on to g_utf8_make_valid().
    if (s.empty()) return adopt(g_variant_new_string(""));
    // A text that is not UTF-8 cannot travel: send what it says, mended.
    gchar* valid = g_utf8_make_valid(s.data(), gssize(s.size()));
    Value out = adopt(g_variant_new_string(valid));
    g_free(valid);
    return out;
}
Value Value::of(bool b) { return adopt(g_variant_new_boolean(b)); }
Value Value::of(int32_t i) { return adopt(g_variant_new_int32(i)); }
Value Value::of(uint32_t u) { return adopt(g_variant_new_uint32(u)); }
Value Value::of(int64_t i) { return adopt(g_variant_new_int64(i)); }
Value Value::of(uint64_t u) { return adopt(g_variant_new_uint64(u)); }
Value Value::of(double d) { return adopt(g_variant_new_double(d)); }
Value Value::objectPath(std::string_view path) {
    const std::string owned(path);
    // GLib's constructor accepts valid paths only, so a bad one gives an empty Value that the
    // caller can test for.
    if (!g_variant_is_object_path(owned.c_str())) return {};
    return adopt(g_variant_new_object_path(owned.c_str()));
}
Value Value::byteArray(std::string_view bytes) {
    return adopt(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
}
Value Value::variant(const Value& inner) {
    if (!inner) return {};
    return adopt(g_variant_new_variant(inner.get()));
}
Value Value::tuple(const std::vector<Value>& items) {
    std::vector<GVariant*> raw;
    for (const auto& item : items) {
        // One empty item makes the whole result empty instead of a tuple with fewer fields.
        if (!item) return {};
        raw.push_back(item.get());
    }
    return adopt(g_variant_new_tuple(raw.data(), raw.size()));
}
// The element type is given apart from the items, since an empty array has none to take it from.
// All children of a GVariant array must have that type, so a single item of another type gives an
// empty Value.
Value Value::array(std::string_view elementType, const std::vector<Value>& items) {
    const std::string owned(elementType);
    if (!g_variant_type_string_is_valid(owned.c_str())) return {};
    const GVariantType* type = G_VARIANT_TYPE(owned.c_str());
    std::vector<GVariant*> raw;
    for (const auto& item : items) {
        if (!item || !g_variant_is_of_type(item.get(), type)) return {};
        raw.push_back(item.get());
    }
    // The items hold full references, not floating ones, so the array adds its own and the
    // pointers in raw need no release.
    return adopt(g_variant_new_array(type, raw.data(), raw.size()));
}
Value Value::strings(const std::vector<std::string>& items) {
    std::vector<Value> values;
    values.reserve(items.size());
    for (const auto& item : items) values.push_back(of(item));
    return array("s", values);
}
Value Value::properties(const std::vector<std::pair<std::string, Value>>& items) {
    std::vector<Value> entries;
    entries.reserve(items.size());
    for (const auto& [key, value] : items) {
        // A property without a value is left out, so callers can pass optional ones unchecked.
        if (!value) continue;
        const Value k = of(key);
        const Value boxed = variant(value);
        entries.push_back(adopt(g_variant_new_dict_entry(k.get(), boxed.get())));
    }
    return array("{sv}", entries);
}

// ---------------------------------------------------------------- Descriptors

Descriptors& Descriptors::operator=(Descriptors&& o) noexcept {
    // Moving onto itself must not close the descriptors it keeps. Otherwise its own are closed
    // first and o is left with none.
    if (this != &o) {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
        fds_ = std::exchange(o.fds_, {});
    }
    return *this;
}
Descriptors::~Descriptors() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}
// Hands the descriptor over to the caller, who must close it from then on. The slot stays and
// holds -1, so a second take gives -1, the destructor passes it over, and the other indexes, which
// handles in the message refer to, do not shift.
int Descriptors::take(size_t index) {
    if (index >= fds_.size()) return -1;
    return std::exchange(fds_[index], -1);
}

// ---------------------------------------------------------------- the bus thread

namespace {

// One thread for every bus connection of the process, running a GLib context
// of its own: GDBus answers on the context that was current where a call was
// made, and the application's main thread runs no GLib context at all.
class BusThread {
public:
    static BusThread& shared() {
        // Never destroyed: connections may still be closing while the
        // process exits.
        static BusThread* thread = new BusThread;
        return *thread;
    }

    GMainContext* context() const { return context_; }

    // Work posted from one thread runs in the order it was posted, so a removal finds what an
    // earlier call added. On the bus thread itself GLib may run fn at once instead of queueing it.
    // The function is boxed because GLib carries a single pointer, and the last callback frees the
    // box.
    void run(std::function<void()> fn) {
        auto* boxed = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs `fn` on the bus thread after `delay`; the returned source id
    // cancels it (bus thread only).
    GSource* after(std::chrono::milliseconds delay, std::function<void()> fn) {
        // GLib takes an unsigned count of milliseconds: a delay of -1 would wrap to about 49 days,
        // so negative delays become 0.
        GSource* source = g_timeout_source_new(guint(std::max<int64_t>(0, delay.count())));
        auto* boxed = new std::function<void()>(std::move(fn));
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context_);
        return source;
    }

private:
    // The context exists before the thread starts, so run() can be used as soon as the constructor
    // returns, and work that comes before the loop runs waits in the context. Making it the
    // thread's default is what brings the answers to GDBus calls made on this thread back here.
    BusThread() : context_(g_main_context_new()) {
        std::thread([this] {
            g_main_context_push_thread_default(context_);
            GMainLoop* loop = g_main_loop_new(context_, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }
    GMainContext* context_;
};

// Destroying the source takes it off the context, so its callback does not run any more; the unref
// gives back the reference that after() left with the caller. The pointer is cleared because null
// means that nothing is pending.
void cancelSource(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// Sorts a GError into timeout, lost connection, an error name sent by the other side, or plain
// failure. Stripping removes the prefix with the remote name that GDBus puts into the message,
// which would otherwise say the name twice. The error stays the caller's to free.
Error errorFrom(GError* error) {
    Error out;
    if (!error) return {Error::failed, "unknown failure"};
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        out.name = Error::timeout;
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        out.name = Error::notConnected;
    } else if (gchar* remote = g_dbus_error_get_remote_error(error)) {
        out.name = remote;
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
    } else {
        out.name = Error::failed;
    }
    out.message = error->message ? error->message : "";
    return out;
}


}  // namespace

// A match rule's text. Values come from our own code, but a quote in one
// would end its field early: such a field matches nothing instead.
static std::string namespaceRule(const SignalMatch& m) {
    // An empty field is left out of the rule, and so matches anything. A namespace "/org/a" with
    // the member "Changed" gives type='signal',path_namespace='/org/a',member='Changed'.
    auto field = [](std::string_view key, const std::string& value) {
        if (value.empty()) return std::string();
        if (value.find('\'') != std::string::npos) return "," + std::string(key) + "='\x01'";
        return "," + std::string(key) + "='" + value + "'";
    };
    return "type='signal'" + field("path_namespace", m.pathNamespace) + field("sender", m.sender) +
           field("interface", m.interface) + field("member", m.member) + field("arg0", m.arg0);
}

// ---------------------------------------------------------------- Impl

// Two halves: what the main thread keeps (the callbacks, the published
// state) and what the bus thread keeps (the connection and GDBus's ids).
// Work moves between them only by posting, so neither locks.
struct Bus::Impl {
    struct Main;
    struct Io;
    std::shared_ptr<Main> main;
    std::shared_ptr<Io> io;
};

// Belongs to the main loop. The ids in all maps come from the one counter nextId, so an id is used
// for one request only; a monitor has its id both in signals and in monitorsUp.
struct Bus::Impl::Main {
    rt::MainLoop& loop;
    BusKind kind;
    rt::Published<bool> connected{false};
    std::string uniqueName;
    std::string lastError;
    uint64_t nextId = 1;
    std::map<uint64_t, std::function<void(const Signal&)>> signals;
    std::map<uint64_t, std::function<void(const std::string&)>> names;
    std::map<uint64_t, std::function<void(bool)>> owned;
    std::map<uint64_t, std::function<void(std::shared_ptr<Invocation>)>> objects;
    std::map<uint64_t, std::function<void(bool)>> monitorsUp;

    Main(rt::MainLoop& l, BusKind k) : loop(l), kind(k) {}
};

namespace {

// Runs `fn` with the main half on the main loop, if both are still there.
void toMain(const std::shared_ptr<rt::LoopPoster>& poster, std::weak_ptr<Bus::Impl::Main> main,
            std::function<void(Bus::Impl::Main&)> fn) {
    // The weak pointer is locked when the job runs, not when it is posted, so a Bus destroyed in
    // between is noticed and fn is left out. While fn runs, the lock keeps Main alive.
    poster->post([main = std::move(main), fn = std::move(fn)] {
        if (auto m = main.lock()) fn(*m);
    });
}

// The id is looked up at the moment of delivery, so an event that was under way when its
// subscription ended is dropped here.
template <class Map, class... Args>
void callHandler(Map& map, uint64_t id, Args&&... args) {
    auto it = map.find(id);
    if (it == map.end()) return;
    auto handler = it->second;  // the handler may drop its own handle
    if (handler) handler(std::forward<Args>(args)...);
}

// One incoming call, answered at most once: reply() and fail() take invocation_ out before they
// answer, because GDBus's answering functions use it up. If the last pointer goes without an
// answer, the destructor sends an error, so the caller on the bus does not wait for its own
// timeout.
class ServedCall : public Invocation {
public:
    explicit ServedCall(GDBusMethodInvocation* invocation) : invocation_(invocation) {
        sender_ = g_dbus_method_invocation_get_sender(invocation) ? g_dbus_method_invocation_get_sender(invocation) : "";
        path_ = g_dbus_method_invocation_get_object_path(invocation);
        interface_ = g_dbus_method_invocation_get_interface_name(invocation);
        method_ = g_dbus_method_invocation_get_method_name(invocation);
        // The parameters belong to the invocation; a reference of our own keeps args() good after
        // the answer has used the invocation up.
        args_ = Value::borrow(g_dbus_method_invocation_get_parameters(invocation));
    }
    ~ServedCall() override {
        if (invocation_)
            g_dbus_method_invocation_return_dbus_error(invocation_, Error::failed, "The call was not answered");
    }
    const std::string& sender() const override { return sender_; }
    const std::string& path() const override { return path_; }
    const std::string& interface() const override { return interface_; }
    const std::string& method() const override { return method_; }
    const Value& args() const override { return args_; }
    void reply(const Value& values) override {
        if (!invocation_) return;
        GDBusMethodInvocation* invocation = std::exchange(invocation_, nullptr);
        // A D-Bus reply body is a tuple, so anything else is answered with an error. An empty
        // Value stands for a reply without values.
        if (values && !g_variant_is_of_type(values.get(), G_VARIANT_TYPE_TUPLE)) {
            g_dbus_method_invocation_return_dbus_error(invocation, Error::failed, "Bad reply");
            return;
        }
        // A value that is not floating is referenced, not consumed.
        g_dbus_method_invocation_return_value(invocation, values ? values.get() : nullptr);
    }
    void fail(const std::string& errorName, const std::string& message) override {
        if (!invocation_) return;
        GDBusMethodInvocation* invocation = std::exchange(invocation_, nullptr);
        // GDBus requires a well-formed error name. Error names follow the rules of interface
        // names, hence this test; a bad one is replaced and the message still goes out.
        const bool valid = g_dbus_is_interface_name(errorName.c_str());
        g_dbus_method_invocation_return_dbus_error(invocation, valid ? errorName.c_str() : Error::failed,
                                                   message.c_str());
    }

private:
    GDBusMethodInvocation* invocation_;
    std::string sender_, path_, interface_, method_;
    Value args_;
};

}  // namespace

// Kept alive by posted jobs, timers and pending answers, so it can outlive its Bus; stop() ends
// its work. The maps matches, watched, ownedNames, exported and monitors hold what was asked for
// and survive a lost connection. The ids in matchIds, watchIds, signalIds and ids belong to the
// present connection, and dropConnection() empties them.
struct Bus::Impl::Io : std::enable_shared_from_this<Bus::Impl::Io> {
    std::shared_ptr<rt::LoopPoster> poster;
    std::weak_ptr<Main> main;
    BusKind kind;
    std::optional<std::string> address;
    std::optional<Caps> caps;
    CapLog capLog;

    // Bus thread only from here on.
    GDBusConnection* connection = nullptr;
    // Each attempt has a number; a late answer of an abandoned one is closed.
    uint64_t attempt = 0;
    // Attempts that have failed since the last good connection; scheduleRetry() takes the delay
    // from it.
    int failures = 0;
    GSource* retry = nullptr;
    GSource* deadline = nullptr;
    GCancellable* connecting = nullptr;
    gulong closedHandler = 0;
    bool stopped = false;

    std::map<uint64_t, SignalMatch> matches;
    std::map<uint64_t, guint> matchIds;
    std::map<uint64_t, std::string> watched;
    std::map<uint64_t, guint> watchIds;
    struct Owned {
        std::string name;
        NameFlags flags;
        std::vector<guint> signalIds;
    };
    std::map<uint64_t, Owned> ownedNames;
    struct Exported {
        std::string path;
        // Holds one reference, given back by unregisterObject() or stop().
        GDBusNodeInfo* node = nullptr;
        std::vector<guint> ids;
        // Served on the bus thread itself, not through the main loop.
        std::shared_ptr<const std::function<void(std::shared_ptr<Invocation>)>> direct;
    };
    std::map<uint64_t, Exported> exported;
    struct Monitor {
        std::vector<std::string> rules;
        GDBusConnection* connection = nullptr;
        // Raised at each start and stop, so that a connection made for an earlier start is known
        // to be late.
        uint64_t attempt = 0;
    };
    std::map<uint64_t, Monitor> monitors;

    void post(std::function<void(Main&)> fn) { toMain(poster, main, std::move(fn)); }

    // --- connecting

    void connect() {
        // A standing connection or an attempt under way makes this a no-op, so there is never a
        // second one beside it.
        if (stopped || connection || connecting) return;
        // Without a given address the environment is asked at each attempt, so a session socket
        // that appears later is found.
        const auto where = address ? address : busAddressFor(kind);
        // An "autolaunch:" address would have GDBus start a bus by itself; it is treated like no
        // address, and the next retry looks again.
        if (!where || where->starts_with("autolaunch:")) {
            failed("no bus address");
            return;
        }
        const uint64_t number = ++attempt;
        connecting = g_cancellable_new();
        auto self = shared_from_this();
        deadline = BusThread::shared().after(kConnectTimeout, [self, number] {
            if (self->attempt != number || !self->connecting) return;
            // The source is running right now and is removed by its return value, so only our
            // reference is given back.
            g_source_unref(std::exchange(self->deadline, nullptr));
            g_cancellable_cancel(self->connecting);
            g_object_unref(std::exchange(self->connecting, nullptr));
            // The attempt's own answer, if it ever comes, is closed.
            ++self->attempt;
            self->failed("the bus did not answer in time");
        });
        openConnection(*where, connecting, [self, number](GDBusConnection* made, GError* error) {
            self->connected(number, made, error);
        });
    }

    // A connection to the bus at `where`, read through the caps when there
    // are any; `done` runs on the bus thread with it or the error.
    void openConnection(const std::string& where, GCancellable* cancellable,
                        std::function<void(GDBusConnection*, GError*)> done) {
        using Done = std::function<void(GDBusConnection*, GError*)>;
        // GIO's callback carries one pointer, so done goes onto the heap, and the unique_ptr in
        // the callback frees it however that ends. The connection or the error passed to done is
        // then its to release.
        if (caps) {
            newCappedConnection(
                where, *caps, capLog, cancellable,
                [](GObject*, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Done> done(static_cast<Done*>(data));
                    GError* error = nullptr;
                    GDBusConnection* made = newCappedConnectionFinish(result, &error);
                    (*done)(made, error);
                },
                new Done(std::move(done)));
            return;
        }
        // Logging in and the bus's greeting, which assigns the unique name, are part of this call,
        // so done gets a connection that is ready for use.
        g_dbus_connection_new_for_address(
            where.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Done> done(static_cast<Done*>(data));
                GError* error = nullptr;
                GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
                (*done)(made, error);
            },
            new Done(std::move(done)));
    }

    // Takes the answer of an attempt. If its number is no longer the current one, or stop() has
    // run, the connection is closed and released, and the fields of the present attempt are left
    // alone.
    void connected(uint64_t number, GDBusConnection* made, GError* error) {
        if (number != attempt || stopped) {
            if (made) {
                g_dbus_connection_close(made, nullptr, nullptr, nullptr);
                g_object_unref(made);
            }
            if (error) g_error_free(error);
            return;
        }
        cancelSource(deadline);
        if (connecting) g_object_unref(std::exchange(connecting, nullptr));
        if (!made) {
            const std::string why = error && error->message ? error->message : "cannot connect";
            if (error) g_error_free(error);
            failed(why);
            return;
        }
        connection = made;
        failures = 0;
        // With exit on close set, GDBus would end the whole process when the bus goes away; here
        // closed() deals with it.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // The handler gets a bare pointer to this object, so dropConnection() must disconnect it
        // before the connection is released.
        closedHandler = g_signal_connect_data(
            connection, "closed",
            G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                static_cast<Io*>(data)->closed();
            }),
            this, nullptr, GConnectFlags(0));
        // Everything recorded so far is set up on the new connection, including what was asked for
        // while there was none. This comes before the post below, so the requests are on their way
        // when the main loop sees connected turn true.
        for (auto& [id, match] : matches) addMatch(id);
        for (auto& [id, name] : watched) addWatch(id);
        for (auto& [id, name] : ownedNames) requestName(id);
        for (auto& [id, object] : exported) registerObject(id);
        for (auto& [id, monitor] : monitors) startMonitor(id);
        const std::string unique = g_dbus_connection_get_unique_name(connection)
                                       ? g_dbus_connection_get_unique_name(connection)
                                       : "";
        // The name is written before connected is set, so whoever reacts to the change already
        // reads the new one.
        post([unique](Main& m) {
            m.uniqueName = unique;
            m.lastError.clear();
            m.connected.set(true);
        });
    }

    void failed(const std::string& why) {
        post([why](Main& m) { m.lastError = why; });
        scheduleRetry();
    }

    void scheduleRetry() {
        if (stopped || retry) return;
        // The delay starts at half a second and doubles with each failure: 0.5, 1, 2, 4 and so on.
        // The exponent stops at 8, which is 128 seconds, and kLongestRetry cuts it off earlier if
        // it is shorter.
        const double seconds =
            std::min<double>(double(kLongestRetry.count()), 0.5 * std::pow(2.0, std::min(failures, 8)));
        ++failures;
        auto self = shared_from_this();
        retry = BusThread::shared().after(std::chrono::milliseconds(int64_t(seconds * 1000)), [self] {
            if (self->retry) g_source_unref(std::exchange(self->retry, nullptr));
            self->connect();
        });
    }

    // The connection went: everything set up on it went with it.
    void closed() {
        if (!connection) return;
        dropConnection();
        post([](Main& m) {
            m.uniqueName.clear();
            m.lastError = "the bus closed the connection";
            m.connected.set(false);
            // Copies of the maps are walked, because a handler may add or end subscriptions while
            // it runs. callHandler() looks each id up in the live map again, so a handler removed
            // by an earlier one is not called. An empty owner and false tell the handlers that
            // names and monitors are gone.
            for (auto& [id, handler] : std::map(m.names)) callHandler(m.names, id, std::string());
            for (auto& [id, handler] : std::map(m.owned)) callHandler(m.owned, id, false);
            for (auto& [id, handler] : std::map(m.monitorsUp)) callHandler(m.monitorsUp, id, false);
        });
        // A connection that stood has set failures to 0, so the first new attempt comes after half
        // a second.
        scheduleRetry();
    }

    // Needs a connection. GDBus's ids are given back while it still exists, but the requests
    // themselves stay in their maps for the next one. The "closed" handler goes before the close,
    // since our own close would otherwise come back as closed() and start a retry.
    void dropConnection() {
        for (auto& [id, sub] : matchIds) g_dbus_connection_signal_unsubscribe(connection, sub);
        matchIds.clear();
        for (auto& [id, watch] : watchIds) g_bus_unwatch_name(watch);
        watchIds.clear();
        for (auto& [id, owned] : ownedNames) {
            for (guint sub : owned.signalIds) g_dbus_connection_signal_unsubscribe(connection, sub);
            owned.signalIds.clear();
        }
        for (auto& [id, object] : exported) {
            for (guint reg : object.ids) g_dbus_connection_unregister_object(connection, reg);
            object.ids.clear();
        }
        for (auto& [id, monitor] : monitors) stopMonitor(monitor);
        if (closedHandler) g_signal_handler_disconnect(connection, std::exchange(closedHandler, 0));
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(std::exchange(connection, nullptr));
    }

    // Ends this half for good. With stopped set first, connect() and scheduleRetry() do nothing
    // any more, and raising attempt has connected() close an answer that is still under way.
    // dropConnection() must run before the maps are cleared, because it finds the ids to give back
    // in them.
    void stop() {
        stopped = true;
        cancelSource(retry);
        cancelSource(deadline);
        if (connecting) {
            g_cancellable_cancel(connecting);
            g_object_unref(std::exchange(connecting, nullptr));
        }
        ++attempt;
        if (connection) dropConnection();
        for (auto& [id, object] : exported)
            if (object.node) g_dbus_node_info_unref(object.node);
        exported.clear();
        matches.clear();
        watched.clear();
        ownedNames.clear();
        monitors.clear();
    }

    // --- signals

    struct SignalTarget {
        // What a GDBus callback needs to reach its handler. Each registration owns such a target
        // and frees it through its destroy callback, so the callback needs nothing from Io.
        std::shared_ptr<rt::LoopPoster> poster;
        std::weak_ptr<Main> main;
        uint64_t id;
    };

    void addMatch(uint64_t id) {
        // Without a connection the request just stays in its map, and connected() calls again for
        // each id. addWatch(), requestName(), registerObject() and startMonitor() work the same
        // way.
        if (!connection) return;
        const SignalMatch& m = matches.at(id);
        // GDBus matches no path namespace itself: such a rule is added by hand.
        if (!m.pathNamespace.empty()) {
            addNamespaceMatch(id);
            return;
        }
        // GDBus takes null to mean any value; an empty string would not.
        auto nz = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        const guint sub = g_dbus_connection_signal_subscribe(
            connection, nz(m.sender), nz(m.interface), nz(m.member), nz(m.path), nz(m.arg0), G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface, const gchar* member,
               GVariant* parameters, gpointer data) {
                auto* target = static_cast<SignalTarget*>(data);
                // GDBus lends the parameters for the length of the callback only; the borrowed
                // reference keeps them until the main loop has delivered the signal.
                Signal signal{sender ? sender : "", path ? path : "", interface ? interface : "",
                              member ? member : "", Value::borrow(parameters)};
                const uint64_t id = target->id;
                toMain(target->poster, target->main,
                       [id, signal = std::move(signal)](Main& m) { callHandler(m.signals, id, signal); });
            },
            new SignalTarget{poster, main, id}, [](gpointer data) { delete static_cast<SignalTarget*>(data); });
        matchIds[id] = sub;
    }

    // A rule with a path namespace: added to the bus by hand, and the
    // signals picked out by a subscription that takes every path.
    void addNamespaceMatch(uint64_t id) {
        const SignalMatch& m = matches.at(id);
        const std::string rule = namespaceRule(m);
        // No callback is given, so the bus's answer to the rule is not looked at.
        g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "AddMatch", g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                               nullptr, nullptr, nullptr);
        struct NamespaceTarget : SignalTarget {
            std::string prefix;
        };
        auto nz = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        // The flag keeps GDBus from adding a match rule of its own, which would name no path and
        // bring in the signals of every object.
        const guint sub = g_dbus_connection_signal_subscribe(
            connection, nz(m.sender), nz(m.interface), nz(m.member), nullptr, nz(m.arg0),
            G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
            [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface, const gchar* member,
               GVariant* parameters, gpointer data) {
                auto* target = static_cast<NamespaceTarget*>(data);
                const std::string at = path ? path : "";
                // A namespace is a path and all below it: for "/org/a", both "/org/a" and
                // "/org/a/b" pass and "/org/ab" does not. The root needs its own test, because in
                // "/org" the character after the prefix "/" is no slash. Equality is tested first,
                // so the index below is within the longer path.
                const bool inside = target->prefix == "/" || at == target->prefix ||
                                    (at.starts_with(target->prefix) && at[target->prefix.size()] == '/');
                if (!inside) return;
                Signal signal{sender ? sender : "", at, interface ? interface : "", member ? member : "",
                              Value::borrow(parameters)};
                const uint64_t id = target->id;
                toMain(target->poster, target->main,
                       [id, signal = std::move(signal)](Main& m) { callHandler(m.signals, id, signal); });
            },
            new NamespaceTarget{{poster, main, id}, m.pathNamespace},
            [](gpointer data) { delete static_cast<NamespaceTarget*>(data); });
        matchIds[id] = sub;
    }

    // A subscription and its request are removed each on its own, since without a connection there
    // is only the request.
    void removeMatch(uint64_t id) {
        if (auto it = matchIds.find(id); it != matchIds.end()) {
            if (connection) g_dbus_connection_signal_unsubscribe(connection, it->second);
            matchIds.erase(it);
        }
        if (auto it = matches.find(id); it != matches.end()) {
            if (connection && !it->second.pathNamespace.empty()) {
                // The bus drops a rule when it is given an equal one, so the text must be built
                // just as addNamespaceMatch() built it. One removal takes away one added rule, so
                // another subscription with the same rule keeps its own.
                const std::string rule = namespaceRule(it->second);
                g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "RemoveMatch", g_variant_new("(s)", rule.c_str()),
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
            }
            matches.erase(it);
        }
    }

    // --- names

    void addWatch(uint64_t id) {
        if (!connection) return;
        auto* target = new SignalTarget{poster, main, id};
        // GDBus first reports the present state and then each change: the first closure passes on
        // the owner's unique name, the second an empty one for nobody. Both share one target, and
        // only the second carries the destroy callback, so that it is freed once.
        watchIds[id] = g_bus_watch_name_on_connection_with_closures(
            connection, watched.at(id).c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
            g_cclosure_new(G_CALLBACK(+[](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
                               auto* t = static_cast<SignalTarget*>(data);
                               const uint64_t id = t->id;
                               std::string who = owner ? owner : "";
                               toMain(t->poster, t->main,
                                      [id, who](Main& m) { callHandler(m.names, id, who); });
                           }),
                           target, nullptr),
            g_cclosure_new(G_CALLBACK(+[](GDBusConnection*, const gchar*, gpointer data) {
                               auto* t = static_cast<SignalTarget*>(data);
                               const uint64_t id = t->id;
                               toMain(t->poster, t->main,
                                      [id](Main& m) { callHandler(m.names, id, std::string()); });
                           }),
                           target, [](gpointer data, GClosure*) { delete static_cast<SignalTarget*>(data); }));
    }

    // The handler hears from two sides: the answer to RequestName gives the first state, and the
    // bus's NameAcquired and NameLost signals give later changes. The signals are subscribed to
    // before the request goes out, so no change in between is missed. The same state may therefore
    // be reported twice.
    void requestName(uint64_t id) {
        if (!connection) return;
        Owned& owned = ownedNames.at(id);
        const std::string name = owned.name;
        auto report = [this, id](bool ours) {
            post([id, ours](Main& m) { callHandler(m.owned, id, ours); });
        };
        for (const char* member : {"NameAcquired", "NameLost"}) {
            auto* target = new SignalTarget{poster, main, id};
            const bool acquired = std::string_view(member) == "NameAcquired";
            owned.signalIds.push_back(g_dbus_connection_signal_subscribe(
                connection, "org.freedesktop.DBus", "org.freedesktop.DBus", member, "/org/freedesktop/DBus",
                name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
                acquired ? +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer data) {
                    auto* t = static_cast<SignalTarget*>(data);
                    const uint64_t id = t->id;
                    toMain(t->poster, t->main, [id](Main& m) { callHandler(m.owned, id, true); });
                }
                         : +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer data) {
                               auto* t = static_cast<SignalTarget*>(data);
                               const uint64_t id = t->id;
                               toMain(t->poster, t->main, [id](Main& m) { callHandler(m.owned, id, false); });
                           },
                target, [](gpointer data) { delete static_cast<SignalTarget*>(data); }));
        }
        // These are the bits for allowing a replacement and for replacing the present owner in the
        // D-Bus specification. The bit against queueing is not set, so a name that another holds
        // puts us in its queue, and NameAcquired may follow much later.
        guint flags = 0;
        if (owned.flags.allowReplacement) flags |= 0x1;
        if (owned.flags.replace) flags |= 0x2;
        struct Asked {
            std::function<void(bool)> report;
        };
        g_dbus_connection_call(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name.c_str(), flags), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                // Stays 0 when the call fails, which the test below counts as not ours.
                guint code = 0;
                if (reply) {
                    g_variant_get(reply, "(u)", &code);
                    g_variant_unref(reply);
                }
                if (error) g_error_free(error);
                // 1: the primary owner now; 4: already. Queued (2) or
                // refused (3): not ours, until NameAcquired says so.
                asked->report(code == 1 || code == 4);
            },
            new Asked{report});
    }

    void releaseName(uint64_t id) {
        auto it = ownedNames.find(id);
        if (it == ownedNames.end()) return;
        if (connection) {
            // The signals are unsubscribed before the release, so the loss we ask for ourselves is
            // not reported.
            for (guint sub : it->second.signalIds) g_dbus_connection_signal_unsubscribe(connection, sub);
            g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "ReleaseName", g_variant_new("(s)", it->second.name.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
            // What is queued must reach the bus before a quit closes it.
            g_dbus_connection_flush(connection, nullptr, nullptr, nullptr);
        }
        ownedNames.erase(it);
    }

    // --- objects

    void registerObject(uint64_t id) {
        if (!connection) return;
        Exported& object = exported.at(id);
        // The two property functions are left null, so GDBus sends reads and writes of properties
        // that the XML declares to the method function too, as calls on
        // "org.freedesktop.DBus.Properties". The handler has to answer those as well.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* t = static_cast<SignalTarget*>(data);
                const uint64_t id = t->id;
                auto served = std::make_shared<ServedCall>(invocation);
                // The posted job holds served. If Main is gone or the id has no handler any more,
                // the last pointer goes with the job and the caller gets the error from the
                // destructor.
                auto delivered = t->poster->post([main = t->main, id, served] {
                    if (auto m = main.lock()) callHandler(m->objects, id, served);
                });
                (void)delivered;  // a call that finds no loop is answered by `served` going
            },
            nullptr, nullptr, {nullptr}};
        using Direct = std::function<void(std::shared_ptr<Invocation>)>;
        // Here the handler runs on the bus thread, which every connection of the process shares:
        // while it works, no other answer or signal moves. Each registration keeps the function
        // alive through its own shared pointer.
        static const GDBusInterfaceVTable directVtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                const auto& handler = *static_cast<std::shared_ptr<const Direct>*>(data);
                (*handler)(std::make_shared<ServedCall>(invocation));
            },
            nullptr, nullptr, {nullptr}};
        // The XML may describe several interfaces, and each is registered under an id of its own.
        // One that cannot be registered, say because the path already has it, is left out and the
        // others go on.
        for (GDBusInterfaceInfo** info = object.node->interfaces; info && *info; ++info) {
            GError* error = nullptr;
            const guint reg =
                object.direct
                    ? g_dbus_connection_register_object(
                          connection, object.path.c_str(), *info, &directVtable,
                          new std::shared_ptr<const Direct>(object.direct),
                          [](gpointer data) { delete static_cast<std::shared_ptr<const Direct>*>(data); }, &error)
                    : g_dbus_connection_register_object(
                          connection, object.path.c_str(), *info, &vtable, new SignalTarget{poster, main, id},
                          [](gpointer data) { delete static_cast<SignalTarget*>(data); }, &error);
            if (reg) object.ids.push_back(reg);
            if (error) g_error_free(error);
        }
    }

    void unregisterObject(uint64_t id) {
        auto it = exported.find(id);
        if (it == exported.end()) return;
        // The registrations refer to the node's interface descriptions, so they go first and the
        // node after.
        if (connection)
            for (guint reg : it->second.ids) g_dbus_connection_unregister_object(connection, reg);
        if (it->second.node) g_dbus_node_info_unref(it->second.node);
        exported.erase(it);
    }

    // --- monitors

    struct MonitorTarget {
        std::shared_ptr<rt::LoopPoster> poster;
        std::weak_ptr<Main> main;
        uint64_t id;
        std::string busName;
    };

    void startMonitor(uint64_t id) {
        if (!connection) return;
        Monitor& monitor = monitors.at(id);
        // A monitor needs a connection of its own, because a connection that became a monitor may
        // not send anything any more.
        const auto where = address ? address : busAddressFor(kind);
        if (!where) return;
        const uint64_t number = ++monitor.attempt;
        // A monitor is sent copies of what others send: it reads through the
        // same caps as the connection it watches beside.
        openConnection(*where, nullptr, [self = shared_from_this(), id, number](GDBusConnection* made, GError* error) {
            if (error) g_error_free(error);
            self->monitorConnected(id, number, made);
        });
    }

    void monitorConnected(uint64_t id, uint64_t number, GDBusConnection* made) {
        auto it = monitors.find(id);
        // Three things make the connection useless: the monitor was removed, it was stopped or
        // started again meanwhile, or the main connection it watches beside has gone.
        if (it == monitors.end() || it->second.attempt != number || !connection) {
            if (made) {
                g_dbus_connection_close(made, nullptr, nullptr, nullptr);
                g_object_unref(made);
            }
            return;
        }
        if (!made) {
            // There is no retry of its own for a monitor; it is started again when the main
            // connection is next made.
            post([id](Main& m) { callHandler(m.monitorsUp, id, false); });
            return;
        }
        Monitor& monitor = it->second;
        monitor.connection = made;
        g_dbus_connection_set_exit_on_close(made, FALSE);
        // Every message a monitor receives is a copy: none may be answered,
        // so the filter takes them all before GDBus could reply.
        g_dbus_connection_add_filter(
            made,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                // Filters run on GDBus's internal thread and not on the bus thread, so this one
                // touches nothing but its own target. Outgoing messages pass unchanged, the
                // BecomeMonitor request among them.
                if (!incoming) return message;
                auto* t = static_cast<MonitorTarget*>(data);
                const auto type = g_dbus_message_get_message_type(message);
                // Only calls and signals are reported; copies of replies and errors are taken out
                // below without a word.
                if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL || type == G_DBUS_MESSAGE_TYPE_SIGNAL) {
                    const gchar* sender = g_dbus_message_get_sender(message);
                    const gchar* path = g_dbus_message_get_path(message);
                    const gchar* interface = g_dbus_message_get_interface(message);
                    const gchar* member = g_dbus_message_get_member(message);
                    // The bus's own words to this connection are not copies.
                    const bool fromBus = sender && std::string_view(sender) == "org.freedesktop.DBus";
                    if (!fromBus) {
                        Signal seen{sender ? sender : "", path ? path : "", interface ? interface : "",
                                    member ? member : "", Value::borrow(g_dbus_message_get_body(message))};
                        // A message without arguments has no body; the handler gets an empty tuple
                        // for it.
                        if (!seen.args) seen.args = Value::tuple({});
                        if (const gchar* to = g_dbus_message_get_destination(message)) seen.destination = to;
                        const uint64_t id = t->id;
                        toMain(t->poster, t->main,
                               [id, seen = std::move(seen)](Main& m) { callHandler(m.signals, id, seen); });
                    }
                }
                // The filter owns the message it was passed. Releasing it and returning null ends
                // its way here.
                g_object_unref(message);
                return nullptr;
            },
            new MonitorTarget{poster, main, id, {}}, [](gpointer data) { delete static_cast<MonitorTarget*>(data); });
        GVariantBuilder rules;
        g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
        for (const auto& rule : monitor.rules) g_variant_builder_add(&rules, "s", rule.c_str());
        // Its answer is seen only as a message through the filter, so ask
        // the bus on the main connection whether it took: a monitor's own
        // name is gone from the bus once it became one.
        GDBusMessage* request = g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
        // Building the body uses up the rules builder, so it needs no clearing. An empty list asks
        // the bus for all messages, and 0 is passed for the flags.
        g_dbus_message_set_body(request, g_variant_new("(asu)", &rules, 0u));
        g_dbus_message_set_flags(request, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        const bool sent = g_dbus_connection_send_message(made, request, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(request);
        const std::string monitorName = g_dbus_connection_get_unique_name(made) ? g_dbus_connection_get_unique_name(made) : "";
        auto self = shared_from_this();
        // A bus that refuses monitors (a policy that does not allow it)
        // closes nothing and keeps the name: check after a moment.
        BusThread::shared().after(std::chrono::milliseconds(300), [self, id, number, monitorName, sent] {
            auto found = self->monitors.find(id);
            // In the meantime the monitor may have been removed or started again, or the main
            // connection lost. The question is then dropped, since a newer start makes its own
            // check.
            if (found == self->monitors.end() || found->second.attempt != number || !self->connection) return;
            if (!sent) {
                self->post([id](Main& m) { callHandler(m.monitorsUp, id, false); });
                return;
            }
            struct Asked {
                std::shared_ptr<Io> io;
                uint64_t id;
            };
            g_dbus_connection_call(
                self->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", monitorName.c_str()), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                    gboolean has = TRUE;
                    if (reply) {
                        g_variant_get(reply, "(b)", &has);
                        g_variant_unref(reply);
                    }
                    const uint64_t id = asked->id;
                    // The monitor is up only if the bus answered and the name has no owner any
                    // more. If the question itself fails, the monitor counts as not up.
                    const bool up = reply && !has;
                    asked->io->post([id, up](Main& m) { callHandler(m.monitorsUp, id, up); });
                },
                new Asked{self, id});
        });
    }

    // The number is raised even when there is no connection yet, so that one still being made, or
    // a check still to come, is known to be late.
    void stopMonitor(Monitor& monitor) {
        ++monitor.attempt;
        if (!monitor.connection) return;
        g_dbus_connection_close(monitor.connection, nullptr, nullptr, nullptr);
        g_object_unref(std::exchange(monitor.connection, nullptr));
    }
};

// ---------------------------------------------------------------- Bus

Bus::Bus(rt::MainLoop& loop, BusKind kind, std::optional<std::string> address)
    : Bus(loop, kind, std::move(address), std::nullopt, {}) {}

// The constructor that takes no caps comes through here as well. The bus thread first sees Io in
// the posted connect(), so all its fields must be set before that post and must not be written
// from here afterwards.
Bus::Bus(rt::MainLoop& loop, BusKind kind, std::optional<std::string> address, std::optional<Caps> caps,
         std::function<void(std::string line)> log)
    : impl_(std::make_shared<Impl>()) {
    impl_->main = std::make_shared<Impl::Main>(loop, kind);
    impl_->io = std::make_shared<Impl::Io>();
    impl_->io->poster = loop.poster();
    impl_->io->main = impl_->main;
    impl_->io->kind = kind;
    impl_->io->address = std::move(address);
    impl_->io->caps = caps;
    // The cuts are told on the thread that reads; the log is the main loop's.
    if (log) {
        impl_->io->capLog = [poster = loop.poster(), log = std::move(log)](const std::string& line) {
            poster->post([log, line] { log(line); });
        };
    }
    BusThread::shared().run([io = impl_->io] { io->connect(); });
}

rt::MainLoop& Bus::loop() const { return impl_->main->loop; }

// Nothing is waited for. The bus thread closes the connection when it gets to stop(), and jobs
// still waiting on the main loop find no Main and do nothing. If a handler deletes its own Bus,
// Main lives on until that job is over, because toMain() holds it.
Bus::~Bus() {
    BusThread::shared().run([io = impl_->io] { io->stop(); });
    impl_->main.reset();
}

BusKind Bus::kind() const { return impl_->main->kind; }
const rt::Published<bool>& Bus::connected() const { return impl_->main->connected; }
std::string Bus::uniqueName() const { return impl_->main->uniqueName; }
std::string Bus::lastError() const { return impl_->main->lastError; }

void Bus::call(Call call, std::function<void(Reply)> done) {
    // The outcome, good or bad, reaches done on the main loop and never from within call() itself.
    // It does not arrive at all if the Bus is gone by then.
    VELKA_MAIN_THREAD(loop());
    auto io = impl_->io;
    std::weak_ptr<Impl::Main> main = impl_->main;
    auto finish = [poster = io->poster, main, done = std::move(done)](Reply reply) mutable {
        // A Reply holds descriptors and can be moved but not copied, while a std::function needs a
        // callable that can be copied; hence the shared box. If done is not run, the box closes
        // the descriptors as it goes.
        auto boxed = std::make_shared<Reply>(std::move(reply));
        poster->post([main, done = std::move(done), boxed]() mutable {
            if (main.lock()) done(std::move(*boxed));
        });
    };
    BusThread::shared().run([io, call = std::move(call), finish = std::move(finish)]() mutable {
        // Calls are not kept for later: without a connection they fail at once.
        if (!io->connection) {
            finish(Reply{{}, Error{Error::notConnected, "not connected to the bus"}, {}});
            return;
        }
        // GDBus treats malformed names or arguments that are no tuple as a programming error: it
        // prints a warning and never calls back, so done would not be heard from.
        const bool valid = g_dbus_is_name(call.destination.c_str()) && g_variant_is_object_path(call.path.c_str()) &&
                           g_dbus_is_interface_name(call.interface.c_str()) &&
                           g_dbus_is_member_name(call.method.c_str()) &&
                           (!call.args || call.args.is("r"));
        if (!valid) {
            finish(Reply{{}, Error{Error::failed, "malformed call"}, {}});
            return;
        }
        using Finish = decltype(finish);
        // GDBus reads a timeout of -1 as its default, so zero and less become 1 millisecond, and
        // large values are held to what an int can take. No reply type is given: any answer comes
        // through, and callers such as getAll() test its type themselves.
        g_dbus_connection_call_with_unix_fd_list(
            io->connection, call.destination.c_str(), call.path.c_str(), call.interface.c_str(), call.method.c_str(),
            call.args ? call.args.get() : nullptr, nullptr,
            call.autoStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START,
            int(std::clamp<int64_t>(call.timeout.count(), 1, INT32_MAX)), nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Finish> finish(static_cast<Finish*>(data));
                GError* error = nullptr;
                GUnixFDList* fds = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
                Reply out;
                if (reply) {
                    out.args = Value::adopt(reply);
                } else {
                    out.error = errorFrom(error);
                }
                if (error) g_error_free(error);
                if (fds) {
                    gint n = 0;
                    // Stealing takes the descriptors over from the list, which would otherwise
                    // close them when it goes. The array is only the carrier of the numbers and is
                    // freed by itself.
                    gint* stolen = g_unix_fd_list_steal_fds(fds, &n);
                    out.fds = Descriptors(std::vector<int>(stolen, stolen + n));
                    g_free(stolen);
                    g_object_unref(fds);
                }
                (*finish)(std::move(out));
            },
            new Finish(std::move(finish)));
    });
}

void Bus::getAll(std::string destination, std::string path, std::string interface, std::function<void(Reply)> done) {
    call({std::move(destination), std::move(path), "org.freedesktop.DBus.Properties", "GetAll",
          Value::tuple({Value::of(interface)})},
         [done = std::move(done)](Reply reply) {
             // A reply of another shape becomes an error, so after ok() the caller can rely on
             // args[0] being a dictionary of properties.
             if (reply.ok() && !reply.args.is("(a{sv})"))
                 reply = Reply{{}, Error{Error::failed, "properties of the wrong type"}, {}};
             done(std::move(reply));
         });
}

void Bus::get(std::string destination, std::string path, std::string interface, std::string name,
              std::function<void(Reply)> done) {
    call({std::move(destination), std::move(path), "org.freedesktop.DBus.Properties", "Get",
          Value::tuple({Value::of(interface), Value::of(name)})},
         [done = std::move(done)](Reply reply) {
             if (reply.ok()) {
                 if (!reply.args.is("(v)")) {
                     reply = Reply{{}, Error{Error::failed, "a property of the wrong type"}, {}};
                 } else {
                     // Takes the variant off and wraps the value in a tuple again, so that args[0]
                     // is the property itself: (<5>) becomes (5).
                     reply.args = Value::tuple({reply.args[0].unboxed()});
                 }
             }
             done(std::move(reply));
         });
}

void Bus::set(std::string destination, std::string path, std::string interface, std::string name, Value value,
              std::function<void(Reply)> done) {
    call({std::move(destination), std::move(path), "org.freedesktop.DBus.Properties", "Set",
          Value::tuple({Value::of(interface), Value::of(name), Value::variant(value)})},
         std::move(done));
}

// The handler is stored before the bus thread hears of the request, so the first signal finds it.
// Ending the Subscription removes the handler on the caller's side at once and the GDBus half a
// little later on the bus thread. watchName(), ownName(), exportObject() and monitor() go through
// the same steps.
rt::Subscription Bus::subscribe(SignalMatch match, std::function<void(const Signal&)> onSignal) {
    VELKA_MAIN_THREAD(loop());
    auto& main = *impl_->main;
    const uint64_t id = main.nextId++;
    main.signals[id] = std::move(onSignal);
    BusThread::shared().run([io = impl_->io, id, match = std::move(match)] {
        io->matches[id] = match;
        io->addMatch(id);
    });
    std::weak_ptr<Impl::Main> weak = impl_->main;
    // Main is held weakly and Io strongly, so the Subscription may outlive its Bus: the handler is
    // gone by then, and removeMatch() finds nothing in the maps that stop() has cleared.
    return rt::Subscription([weak, io = impl_->io, id] {
        if (auto m = weak.lock()) m->signals.erase(id);
        BusThread::shared().run([io, id] { io->removeMatch(id); });
    });
}

rt::Subscription Bus::watchName(std::string name, std::function<void(const std::string& owner)> onOwner) {
    VELKA_MAIN_THREAD(loop());
    auto& main = *impl_->main;
    const uint64_t id = main.nextId++;
    main.names[id] = std::move(onOwner);
    BusThread::shared().run([io = impl_->io, id, name = std::move(name)] {
        io->watched[id] = name;
        if (io->connection) {
            io->addWatch(id);
        } else {
            // Without a connection nobody can be seen to own the name, and the handler is told so
            // now; with one, GDBus makes the first report.
            io->post([id](Impl::Main& m) { callHandler(m.names, id, std::string()); });
        }
    });
    std::weak_ptr<Impl::Main> weak = impl_->main;
    return rt::Subscription([weak, io = impl_->io, id] {
        if (auto m = weak.lock()) m->names.erase(id);
        BusThread::shared().run([io, id] {
            if (auto it = io->watchIds.find(id); it != io->watchIds.end()) {
                g_bus_unwatch_name(it->second);
                io->watchIds.erase(it);
            }
            io->watched.erase(id);
        });
    });
}

rt::Subscription Bus::ownName(std::string name, NameFlags flags, std::function<void(bool owned)> onOwned) {
    auto& main = *impl_->main;
    const uint64_t id = main.nextId++;
    main.owned[id] = std::move(onOwned);
    BusThread::shared().run([io = impl_->io, id, name = std::move(name), flags] {
        io->ownedNames[id] = Impl::Io::Owned{name, flags, {}};
        io->requestName(id);
    });
    std::weak_ptr<Impl::Main> weak = impl_->main;
    return rt::Subscription([weak, io = impl_->io, id] {
        if (auto m = weak.lock()) m->owned.erase(id);
        BusThread::shared().run([io, id] { io->releaseName(id); });
    });
}

namespace {

// The XML and the path are checked on the caller's side, so a bad one shows at once as an empty
// Subscription. The node comes with one reference, which passes on to the Exported entry.
GDBusNodeInfo* objectNode(const std::string& path, const std::string& introspectionXml) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspectionXml.c_str(), &error);
    if (error) g_error_free(error);
    if (node && !g_variant_is_object_path(path.c_str())) {
        g_dbus_node_info_unref(node);
        return nullptr;
    }
    return node;
}

}  // namespace

rt::Subscription Bus::exportObject(std::string path, std::string introspectionXml,
                                   std::function<void(std::shared_ptr<Invocation>)> onCall) {
    GDBusNodeInfo* node = objectNode(path, introspectionXml);
    if (!node) return {};
    auto& main = *impl_->main;
    const uint64_t id = main.nextId++;
    main.objects[id] = std::move(onCall);
    BusThread::shared().run([io = impl_->io, id, path = std::move(path), node] {
        io->exported[id] = Impl::Io::Exported{path, node, {}, nullptr};
        io->registerObject(id);
    });
    std::weak_ptr<Impl::Main> weak = impl_->main;
    return rt::Subscription([weak, io = impl_->io, id] {
        if (auto m = weak.lock()) m->objects.erase(id);
        BusThread::shared().run([io, id] { io->unregisterObject(id); });
    });
}

// The handler is kept in Io and in the registrations, not in Main. After the Subscription has
// ended, it can still be called until the bus thread gets to unregistering the object, and a call
// in progress runs to its end; what onCall captures has to last that long.
rt::Subscription Bus::exportObjectOnBusThread(std::string path, std::string introspectionXml,
                                              std::function<void(std::shared_ptr<Invocation>)> onCall) {
    GDBusNodeInfo* node = objectNode(path, introspectionXml);
    if (!node || !onCall) {
        if (node) g_dbus_node_info_unref(node);
        return {};
    }
    const uint64_t id = impl_->main->nextId++;
    auto handler = std::make_shared<const std::function<void(std::shared_ptr<Invocation>)>>(std::move(onCall));
    BusThread::shared().run([io = impl_->io, id, path = std::move(path), node, handler = std::move(handler)] {
        io->exported[id] = Impl::Io::Exported{path, node, {}, handler};
        io->registerObject(id);
    });
    return rt::Subscription([io = impl_->io, id] { BusThread::shared().run([io, id] { io->unregisterObject(id); }); });
}

void Bus::emit(std::string destination, std::string path, std::string interface, std::string member, Value args) {
    BusThread::shared().run([io = impl_->io, destination = std::move(destination), path = std::move(path),
                             interface = std::move(interface), member = std::move(member), args = std::move(args)] {
        // There is nobody to tell, so a signal is dropped without notice when there is no
        // connection or a part of it is malformed. An empty destination sends it to everyone whose
        // rules match.
        if (!io->connection || !g_variant_is_object_path(path.c_str()) ||
            !g_dbus_is_interface_name(interface.c_str()) || !g_dbus_is_member_name(member.c_str()))
            return;
        if (args && !args.is("r")) return;
        g_dbus_connection_emit_signal(io->connection, destination.empty() ? nullptr : destination.c_str(),
                                      path.c_str(), interface.c_str(), member.c_str(),
                                      args ? args.get() : nullptr, nullptr);
    });
}

// Messages are stored with the ordinary signal handlers, under the same id as onUp. onUp hears
// true only after the bus is seen to have given up the monitor's name, and false when it was
// refused or the connection went; it may hear true again after a reconnection.
rt::Subscription Bus::monitor(std::vector<std::string> rules, std::function<void(const Signal&)> onMessage,
                              std::function<void(bool up)> onUp) {
    auto& main = *impl_->main;
    const uint64_t id = main.nextId++;
    main.signals[id] = std::move(onMessage);
    main.monitorsUp[id] = std::move(onUp);
    BusThread::shared().run([io = impl_->io, id, rules = std::move(rules)] {
        io->monitors[id] = Impl::Io::Monitor{rules, nullptr, 0};
        io->startMonitor(id);
    });
    std::weak_ptr<Impl::Main> weak = impl_->main;
    return rt::Subscription([weak, io = impl_->io, id] {
        if (auto m = weak.lock()) {
            m->signals.erase(id);
            m->monitorsUp.erase(id);
        }
        BusThread::shared().run([io, id] {
            if (auto it = io->monitors.find(id); it != io->monitors.end()) {
                io->stopMonitor(it->second);
                io->monitors.erase(it);
            }
        });
    });
}

Buses::Buses(rt::MainLoop& loop, std::optional<std::string> sessionAddress, std::optional<std::string> systemAddress,
             std::function<void(std::string line)> log)
    : session(loop, BusKind::session, std::move(sessionAddress), Caps{}, log),
      system(loop, BusKind::system, std::move(systemAddress), Caps{}, log) {}

// An empty variable counts as unset. For the system bus there is always an answer, the usual
// socket path, without a look at whether it exists. For the session bus the runtime folder's
// socket is the last resort, and without it there is no address, which connect() treats as a
// failed attempt and tries again.
std::optional<std::string> busAddressFor(BusKind kind) {
    if (kind == BusKind::system) {
        const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        return given && *given ? std::string(given) : std::string("unix:path=/var/run/dbus/system_bus_socket");
    }
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return std::string(given);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat st {};
        // Something at that path that is not a socket is passed over.
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return std::nullopt;
}

}  // namespace platform::dbus
