/*
 * Opens a message bus connection whose incoming messages are cut to given limits before GIO parses
 * them. newCappedConnection connects, authenticates on a worker thread, wraps the socket's stream
 * and gives the wrapper to a GDBusConnection. Reads of the wrapper run `step`, a state machine
 * over CapState: small messages pass untouched, larger ones are gathered and rewritten by
 * capMessage, and the largest are dropped unread. Descriptors are received beside the bytes, filed
 * by message serial in HandedDescriptors and put back on their messages by a connection filter.
 * Writes go unchanged to the base stream.
 */
#include "platform/desktop/bus/CappedBusStream.h"

#include <gio/gunixconnection.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/desktop/bus/SocketReads.h"

namespace platform::dbus {

namespace {

// Byte order, type, flags, version, body length, serial and the length of the field array: 4
// single bytes and 3 words, enough to work out the whole message's length.
constexpr size_t kFixedHeader = 16;
// The longest message the bus protocol allows, and its longest array.
constexpr uint64_t kProtocolMessage = uint64_t(1) << 27;
constexpr uint32_t kProtocolArray = uint32_t(1) << 26;

// An array counts as 4 for its length word; Walker::array aligns its first element separately.
// Structs and dict entries start at a multiple of 8 whatever they hold, and the default covers
// 'y', 'g' and 'v'.
size_t alignOf(char type) {
    switch (type) {
        case 'n':
        case 'q': return 2;
        case 'b':
        case 'i':
        case 'u':
        case 'h':
        case 's':
        case 'o':
        case 'a': return 4;
        case 'x':
        case 't':
        case 'd':
        case '(':
        case '{': return 8;
        default: return 1;
    }
}

// Where the complete type starting at `i` of `sig` ends; npos when it is no
// complete type.
size_t typeEnd(std::string_view sig, size_t i, int depth = 0) {
    // The depth limit bounds the recursion. For "a{sv}" from 0: the array moves on to the entry at
    // 1, its key is at 2, its value ends at 4 where the '}' stands, and the result is 5.
    if (i >= sig.size() || depth > 64) return std::string_view::npos;
    switch (sig[i]) {
        case 'y': case 'b': case 'n': case 'q': case 'i': case 'u': case 'x': case 't':
        case 'd': case 'h': case 's': case 'o': case 'g': case 'v':
            return i + 1;
        case 'a':
            return typeEnd(sig, i + 1, depth + 1);
        case '(': {
            size_t j = i + 1;
            // An empty struct is no type in the protocol, and the loop below would accept it.
            if (j < sig.size() && sig[j] == ')') return std::string_view::npos;
            while (j < sig.size() && sig[j] != ')') {
                j = typeEnd(sig, j, depth + 1);
                if (j == std::string_view::npos) return j;
            }
            return j < sig.size() ? j + 1 : std::string_view::npos;
        }
        // The look back at the previous character works because callers pass the whole signature
        // with an index, not its tail.
        case '{': {
            // Only as an array's element, with a basic key and one value.
            if (i == 0 || sig[i - 1] != 'a') return std::string_view::npos;
            const size_t key = i + 1;
            if (key >= sig.size() || std::string_view("ybnqiuxtdhsog").find(sig[key]) == std::string_view::npos)
                return std::string_view::npos;
            const size_t value = typeEnd(sig, key + 1, depth + 1);
            if (value == std::string_view::npos || value >= sig.size() || sig[value] != '}')
                return std::string_view::npos;
            return value + 1;
        }
        default:
            return std::string_view::npos;
    }
}

// Any number of complete types in a row, so an empty signature is valid (a message without a body
// has one) while "a" is not.
bool validSignature(std::string_view sig) {
    for (size_t i = 0; i < sig.size();) {
        i = typeEnd(sig, i);
        if (i == std::string_view::npos) return false;
    }
    return true;
}

// Reads values of one message and, when `out` is given, writes them anew
// within the caps. Offsets are the message's own: its body begins at a
// multiple of 8, so alignment reads the same from either start.
class Walker {
public:
    // `data` must begin at the message's own first byte, because alignment is measured from there.
    // `outBase` is the offset that the first byte of `out` counts as. With a null `out` the walker
    // checks and advances without writing. The caps are held by reference and must outlive the
    // walker.
    Walker(std::string_view data, bool bigEndian, const Caps& caps, std::string* out, size_t outBase)
        : data_(data), big_(bigEndian), caps_(caps), out_(out), outBase_(outBase) {}

    // The next unread byte, counted from the message's start; capMessage sets it before the first
    // value.
    size_t pos = 0;
    bool cut = false;

    // Reads one complete type at sig[i], leaving `i` behind the type and `pos` behind its data.
    // After false, `pos`, `i` and the output may be half advanced, so the whole message has to be
    // given up. Each container entered adds one to the depth: in "a{sv}" at depth 0 the entry is
    // at 1, its key and variant at 2, and the variant's content at 3.
    bool value(std::string_view sig, size_t& i, int depth) {
        if (depth > caps_.depth || i >= sig.size()) return false;
        const char type = sig[i];
        if (!align(alignOf(type))) return false;
        switch (type) {
            case 'y': ++i; return copy(1);
            case 'n': case 'q': ++i; return copy(2);
            // Numbers are copied as raw bytes, since the output keeps the message's byte order. An
            // 'h' is an index into the message's descriptors and stays right because those are
            // handed on uncut.
            case 'b': case 'i': case 'u': case 'h': ++i; return copy(4);
            case 'x': case 't': case 'd': ++i; return copy(8);
            case 's': case 'o': {
                ++i;
                uint32_t length = 0;
                // The length leaves out the closing null byte, hence the extra 1: "abc" takes 4 +
                // 3 + 1 bytes. The sum is made in 64 bits so that a huge length cannot wrap past
                // the check.
                if (!read32(length) || pos + uint64_t(length) + 1 > data_.size()) return false;
                std::string_view text = data_.substr(pos, length);
                if (data_[pos + length] != '\0') return false;
                pos += length + 1;
                // An object path is kept whole, because a shortened one would be malformed or name
                // another object.
                if (type == 's') text = cutText(text);
                write32(static_cast<uint32_t>(text.size()));
                put(text);
                put(std::string_view("\0", 1));
                return true;
            }
            case 'g': {
                ++i;
                std::string_view inner;
                return signature(inner);
            }
            case 'v': {
                ++i;
                std::string_view inner;
                // A variant holds exactly one complete type: for "ii" typeEnd gives 1, not 2, and
                // the message is refused.
                if (!signature(inner) || inner.empty() || typeEnd(inner, 0) != inner.size()) return false;
                size_t j = 0;
                return value(inner, j, depth + 1);
            }
            case '(': {
                ++i;
                while (i < sig.size() && sig[i] != ')') {
                    if (!value(sig, i, depth + 1)) return false;
                }
                if (i >= sig.size()) return false;
                ++i;
                return true;
            }
            case '{': {
                ++i;
                if (!value(sig, i, depth + 1) || !value(sig, i, depth + 1)) return false;
                if (i >= sig.size() || sig[i] != '}') return false;
                ++i;
                return true;
            }
            case 'a': return array(sig, i, depth);
            default: return false;
        }
    }

private:
    // `pos` is already aligned on the length word here. A zero is written in its place and patched
    // once the size of what was kept is known. `after` comes from the signature alone, so `i`
    // moves on rightly for an empty array too.
    bool array(std::string_view sig, size_t& i, int depth) {
        const size_t element = i + 1;
        const size_t after = typeEnd(sig, element);
        if (after == std::string_view::npos) return false;
        uint32_t length = 0;
        if (!read32(length) || length > kProtocolArray) return false;
        const size_t lengthAt = out_ ? out_->size() : 0;
        write32(0);
        // The padding before the first element is there even in an empty array and is not counted
        // in its length, so `end` and `start` are taken after it. With the length word at offset
        // 8, an array of structs starts at 16, not 12.
        if (!align(alignOf(sig[element]))) return false;
        const uint64_t end = pos + uint64_t(length);
        if (end > data_.size()) return false;
        const size_t start = out_ ? out_->size() : 0;
        if (sig[element] == 'y') {
            // Bytes (a picture's pixels) cost GIO one block, not a value
            // each: they are kept whole up to their own cap.
            const size_t kept = std::min<size_t>(length, caps_.byteArrayBytes);
            put(data_.substr(pos, kept));
            cut = cut || kept < length;
            pos = static_cast<size_t>(end);
            if (out_) patch32(lengthAt, static_cast<uint32_t>(kept));
            i = after;
            return true;
        }
        size_t kept = 0;
        while (pos < end) {
            // The caps are tested between elements, so those kept are complete. With arrayElements
            // at 2, five 'u' values keep two, the length becomes 8 and `pos` jumps to the end,
            // where the next value is read as usual.
            if (out_ && (kept >= caps_.arrayElements || out_->size() >= caps_.messageBytes)) {
                // The rest is skipped unread: it is what the cap cuts.
                pos = static_cast<size_t>(end);
                cut = true;
                break;
            }
            size_t j = element;
            if (!value(sig, j, depth + 1)) return false;
            ++kept;
        }
        // An element that ran past the array's stated length makes the message malformed.
        if (pos != end) return false;
        if (out_) {
            // Measured from the output, because cut strings and changed padding make it differ
            // from the length that was read.
            const uint32_t written = static_cast<uint32_t>(out_->size() - start);
            patch32(lengthAt, written);
        }
        i = after;
        return true;
    }

    // Looks at the length byte, the text and its null byte before moving, then copies all three
    // parts at once, hence length + 2. `inner` points into the message and is not a copy.
    bool signature(std::string_view& inner) {
        if (pos >= data_.size()) return false;
        // Without the unsigned cast, a length above 127 could turn negative and then into a huge
        // size.
        const size_t length = static_cast<unsigned char>(data_[pos]);
        if (pos + 1 + length + 1 > data_.size() || data_[pos + 1 + length] != '\0') return false;
        inner = data_.substr(pos + 1, length);
        if (!validSignature(inner)) return false;
        return copy(length + 2);
    }

    // The limit is the smaller of the string cap and the room left in the message. Once the room
    // is used up, strings become empty but are still written, so the body goes on matching its
    // signature.
    std::string_view cutText(std::string_view text) {
        size_t limit = caps_.stringBytes;
        if (out_) {
            const size_t used = out_->size();
            limit = std::min(limit, used < caps_.messageBytes ? caps_.messageBytes - used : 0);
        }
        if (text.size() <= limit) return text;
        cut = true;
        // text[end] is the first byte dropped. While it continues a UTF-8 character the cut moves
        // back to that character's first byte: 61 C3 A9 with a limit of 2 keeps just 61.
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        return text.substr(0, end);
    }

    // Input and output are padded separately, because earlier cuts shift the output. For n = 8,
    // `pos` 12 becomes 16, while an output at 9 gets seven zero bytes.
    bool align(size_t n) {
        const size_t padded = (pos + n - 1) / n * n;
        if (padded > data_.size()) return false;
        pos = padded;
        if (out_) {
            const size_t at = outBase_ + out_->size();
            out_->append((at + n - 1) / n * n - at, '\0');
        }
        return true;
    }

    bool copy(size_t n) {
        if (pos + n > data_.size()) return false;
        put(data_.substr(pos, n));
        pos += n;
        return true;
    }

    void put(std::string_view bytes) {
        if (out_) out_->append(bytes);
    }

    // Built from single bytes, so neither the host's byte order nor the position in the buffer
    // matters.
    bool read32(uint32_t& v) {
        if (pos + 4 > data_.size()) return false;
        unsigned char b[4];
        std::memcpy(b, data_.data() + pos, 4);
        v = big_ ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                 : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
        pos += 4;
        return true;
    }

    // 258 becomes 00 00 01 02 when big and 02 01 00 00 when little.
    static void encode32(char* at, uint32_t v, bool big) {
        for (int k = 0; k < 4; ++k) at[k] = static_cast<char>(v >> (big ? 24 - 8 * k : 8 * k));
    }

    void write32(uint32_t v) {
        if (!out_) return;
        char b[4];
        encode32(b, v, big_);
        out_->append(b, 4);
    }

    // Needs an output: the callers test `out_` first.
    void patch32(size_t at, uint32_t v) { encode32(out_->data() + at, v, big_); }

    std::string_view data_;
    bool big_;
    const Caps& caps_;
    std::string* out_;
    size_t outBase_;
};

// Checks no bounds: the caller must know that four bytes lie at `at`.
uint32_t read32At(std::string_view data, size_t at, bool big) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
    return big ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
               : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
}

}  // namespace

// Needs just the fixed header. The header with its fields is padded to a multiple of 8 and the
// body follows unpadded: 109 bytes of fields and 20 of body give 128 + 20 = 148. The sums are in
// 64 bits, so two large lengths cannot wrap below the limit. Nullopt means this is no message
// header, or one beyond the protocol's limit.
std::optional<uint64_t> messageLength(std::string_view header) {
    if (header.size() < kFixedHeader) return std::nullopt;
    if (header[0] != 'l' && header[0] != 'B') return std::nullopt;
    if (header[3] != 1) return std::nullopt;
    const bool big = header[0] == 'B';
    const uint64_t body = read32At(header, 4, big);
    const uint64_t fields = read32At(header, 12, big);
    const uint64_t total = (kFixedHeader + fields + 7) / 8 * 8 + body;
    if (total > kProtocolMessage) return std::nullopt;
    return total;
}

// Returns the message with its header kept, apart from the body length, and its body rewritten
// within the caps. Anything that does not parse exactly to its last byte gives nullopt.
std::optional<std::string> capMessage(std::string_view message, const Caps& caps) {
    const auto total = messageLength(message);
    // With the sizes equal, the offsets worked out from the two lengths in the header lie inside
    // `message`.
    if (!total || *total != message.size()) return std::nullopt;
    const bool big = message[0] == 'B';
    const size_t fieldsLength = read32At(message, 12, big);
    const size_t bodyStart = (kFixedHeader + fieldsLength + 7) / 8 * 8;

    // The header's fields, read only for the body's signature.
    Walker fields(message.substr(0, kFixedHeader + fieldsLength), big, caps, nullptr, 0);
    // The length word of the field array is at offset 12, so the fields read as an ordinary array
    // from there. Their nesting counts against the depth cap: a field's value is at depth 3, so a
    // lower cap would refuse every message with fields.
    fields.pos = 12;
    size_t i = 0;
    if (!fields.value("a(yv)", i, 0)) return std::nullopt;
    std::string_view signature;
    const size_t fieldsEnd = kFixedHeader + fieldsLength;
    for (size_t at = kFixedHeader;;) {
        // Each field: its code, then a variant (its signature, then its value).
        at = (at + 7) / 8 * 8;
        // Rounding up after the last field can land on or past the end: with the fields ending at
        // 125, `at` becomes 128 and the loop is done.
        if (at + 2 >= fieldsEnd) break;
        const char code = message[at];
        const size_t sigLength = static_cast<unsigned char>(message[at + 1]);
        const std::string_view fieldType = message.substr(at + 2, sigLength);
        Walker one(message.substr(0, kFixedHeader + fieldsLength), big, caps, nullptr, 0);
        one.pos = at + 1;
        size_t k = 0;
        // Walks this field to find where the next begins. It also proves that the bytes read
        // directly below are there.
        if (!one.value("v", k, 0)) return std::nullopt;
        // Field 8 is the body's signature. Its variant is laid out as code, 1, 'g', null byte,
        // then the value's length at `at` + 4 and its text. Without this field the signature stays
        // empty, and a body that is not empty is refused below.
        if (code == 8 && fieldType == "g") {
            const size_t valueAt = at + 2 + sigLength + 1;
            const size_t length = static_cast<unsigned char>(message[valueAt]);
            signature = message.substr(valueAt + 1, length);
        }
        at = one.pos;
    }

    // The header goes out as it came, serial included, which is what lets descriptors be matched
    // to the rewritten message.
    std::string out(message.substr(0, bodyStart));
    std::string body;
    // The body is written to its own string with base 0, which aligns correctly since bodyStart is
    // a multiple of 8.
    Walker walker(message.substr(0, bodyStart + read32At(message, 4, big)), big, caps, &body, 0);
    walker.pos = bodyStart;
    for (size_t k = 0; k < signature.size();) {
        if (!walker.value(signature, k, 0)) return std::nullopt;
    }
    // Bytes left over that the signature does not account for.
    if (walker.pos != message.size()) return std::nullopt;
    // The body length stands at offset 4, in the message's own byte order. The total length
    // follows from it, so it must match the rewritten body.
    char length[4];
    for (int k = 0; k < 4; ++k)
        length[k] = static_cast<char>(uint32_t(body.size()) >> (big ? 24 - 8 * k : 8 * k));
    std::memcpy(out.data() + 4, length, 4);
    out += body;
    return out;
}

}  // namespace platform::dbus

// ---- the stream -------------------------------------------------------------

namespace {

constexpr size_t kFixedHeaderBytes = 16;
// The most messages whose descriptors wait for GIO to take them.
constexpr size_t kMaxHandedMessages = 16;

using platform::dbus::closeAll;

// Descriptors of the messages handed to GIO, by serial, in the order the
// messages went: GIO's worker takes them back as it reads each message.
struct HandedDescriptors {
    std::mutex mutex;
    std::deque<std::pair<uint32_t, std::vector<int>>> messages;

    // Takes ownership of the descriptors. When 16 messages wait, the oldest one's are closed to
    // make room, so a message that is not collected cannot hold them without bound; if it is read
    // later, take() finds nothing for it.
    void hand(uint32_t serial, std::vector<int> fds) {
        std::lock_guard lock(mutex);
        while (messages.size() >= kMaxHandedMessages) {
            closeAll(messages.front().second);
            messages.pop_front();
        }
        messages.emplace_back(serial, std::move(fds));
    }
    // Looks at the front entry alone, which relies on messages being collected in the order they
    // were handed over. Another serial gives an empty list and leaves the queue as it is. The
    // caller owns what it gets.
    std::vector<int> take(uint32_t serial) {
        std::lock_guard lock(mutex);
        if (messages.empty() || messages.front().first != serial) return {};
        std::vector<int> fds = std::move(messages.front().second);
        messages.pop_front();
        return fds;
    }
    // Runs when the stream's state and the connection's filter have both let go, and closes what
    // was not collected.
    ~HandedDescriptors() {
        for (auto& [serial, fds] : messages) closeAll(fds);
    }
};

// Descriptors as they came, with the stretch of the stream read beside
// them, [start, end).
struct Arrived {
    uint64_t start;
    uint64_t end;
    std::vector<int> fds;
};

// The reading state of one stream. At most one of `pending`, `passing`, `skipping` and `whole` is
// in use at a time; with none, the unread bytes begin exactly at a message's start, which
// descriptorsOf relies on.
struct CapState {
    // An owned reference, released by the stream's finalize and not by this destructor.
    GInputStream* base = nullptr;
    // The socket itself, read with its descriptors, when the bus agreed to
    // pass them; null otherwise.
    GSocket* socket = nullptr;
    // Shared with the connection's filter; null when descriptors are not passed.
    std::shared_ptr<HandedDescriptors> handed;
    // In the order of the reads, so the front entry is the earliest stretch.
    std::deque<Arrived> arrived;
    // Bytes read from the bus so far.
    uint64_t received = 0;
    // The descriptors of the large message being gathered.
    std::vector<int> wholeFds;
    platform::dbus::Caps caps;
    platform::dbus::CapLog log;
    // Read from the bus, not yet looked at; from `at` on.
    std::string in;
    size_t at = 0;
    // Ready for GIO: a message's header, or a message written anew.
    std::string pending;
    // How much of `pending` GIO already has.
    size_t sent = 0;
    // What is left of a message that passes untouched.
    uint64_t passing = 0;
    // What is left of a message dropped unread.
    uint64_t skipping = 0;
    // A large message being gathered whole, mapped apart so that its pages
    // go back to the system with it (the allocator would keep a freed block
    // this large for the thread).
    char* whole = nullptr;
    size_t wholeSize = 0;
    size_t wholeFilled = 0;

    ~CapState() {
        dropWhole();
        for (auto& a : arrived) closeAll(a.fds);
    }
    void tell(const std::string& text) {
        if (log) log(text);
    }
    size_t buffered() const { return in.size() - at; }
    // Only moves the offset. The buffer is emptied once it is used up; until then new reads are
    // appended behind the unread bytes.
    void consume(size_t n) {
        at += n;
        if (at == in.size()) {
            in.clear();
            at = 0;
        }
    }
    // Unmaps before the size is reset, because munmap needs it. Does nothing when called again.
    void dropWhole() {
        if (whole) ::munmap(whole, wholeSize);
        whole = nullptr;
        wholeSize = wholeFilled = 0;
        closeAll(std::exchange(wholeFds, {}));
    }
    // The descriptors of the message of `length` bytes that begins where
    // the unread bytes do. The bus sends a message's descriptors with its
    // first bytes, and a read ends with the part that carried them: they
    // are the last message's that begins within that read. Those of no
    // message (a read that began and ended before this one) are closed.
    std::vector<int> descriptorsOf(uint64_t length) {
        // Must be called before the message's header is consumed. With 300 bytes received and 100
        // unread, the message begins at 200. Descriptors from the read [0, 300) are its own if it
        // is 100 bytes long; if it is 50 long it ends at 250, so they stay for the message that
        // begins there.
        const uint64_t begins = received - buffered();
        std::vector<int> fds;
        while (!arrived.empty()) {
            Arrived& a = arrived.front();
            if (a.end <= begins) {
                closeAll(a.fds);
            } else if (a.start <= begins && a.end <= begins + length) {
                fds.insert(fds.end(), a.fds.begin(), a.fds.end());
            } else {
                break;
            }
            arrived.pop_front();
        }
        return fds;
    }
    // Takes ownership in every case: the descriptors are queued, or closed when there is no queue.
    // The serial is at offset 8 of the header, in the message's byte order.
    void handOn(std::vector<int> fds, std::string_view header) {
        if (fds.empty()) return;
        if (!handed) {
            closeAll(fds);
            return;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(header.data() + 8);
        const uint32_t serial = header[0] == 'B' ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                                                 : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
        handed->hand(serial, std::move(fds));
    }
};

// GObject casts between the instance and its parent, so `parent` has to come first here and in the
// structs below. Instances are allocated without running C++ constructors, which is why the state
// sits behind a pointer made in init and deleted in finalize.
struct VelkaCappedInput {
    GInputStream parent;
    CapState* state;
};
struct VelkaCappedInputClass {
    GInputStreamClass parent_class;
};

// GIO writes to a socket's own stream through the socket, which a wrapped
// connection does not hand it: the writes go through this one instead.
struct VelkaForwardOutput {
    GOutputStream parent;
    GOutputStream* base;
};
struct VelkaForwardOutputClass {
    GOutputStreamClass parent_class;
};

// Owns one reference to each of the three; `base` also keeps the connection whose socket the input
// may read directly.
struct VelkaCappedStream {
    GIOStream parent;
    GIOStream* base;
    GInputStream* input;
    GOutputStream* output;
};
struct VelkaCappedStreamClass {
    GIOStreamClass parent_class;
};

}  // namespace

namespace {
// Declared ahead because the type macro below names it, while its body needs functions that use
// the type.
void cappedPollableInit(GPollableInputStreamInterface* iface);
}  // namespace

// The macros declare the init and class_init functions defined further down, so those names have
// to match. Being pollable lets GIO read this stream from a main loop source instead of blocking a
// thread.
G_DEFINE_TYPE_WITH_CODE(VelkaCappedInput, velka_capped_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, cappedPollableInit))
G_DEFINE_TYPE(VelkaForwardOutput, velka_forward_output, G_TYPE_OUTPUT_STREAM)
G_DEFINE_TYPE(VelkaCappedStream, velka_capped_stream, G_TYPE_IO_STREAM)

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Reads what the bus has (waiting for it when `blocking`) into `in`: > 0
// bytes read, 0 at the end, -1 on an error (G_IO_ERROR_WOULD_BLOCK too).
gssize receive(CapState& s, char* into, bool blocking, GCancellable* cancellable, GError** error) {
    const int fd = g_socket_get_fd(s.socket);
    // Even a blocking read passes MSG_DONTWAIT: waiting happens in g_socket_condition_wait, which
    // heeds the cancellable, and a wake-up without data goes round to wait again.
    for (;;) {
        if (blocking && !g_socket_condition_wait(s.socket, G_IO_IN, cancellable, error)) return -1;
        std::vector<int> fds;
        const ssize_t n = platform::dbus::receiveWithDescriptors(fd, into, kReadChunk, MSG_DONTWAIT, fds);
        if (n < 0) {
            // Saved before another call can change errno. An interrupted read is retried in both
            // modes, while "would block" is reported only to a non-blocking caller.
            const int e = errno;
            if (e == EINTR || (blocking && (e == EAGAIN || e == EWOULDBLOCK))) continue;
            g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(e), g_strerror(e));
            return -1;
        }
        // fill() adds `n` to `received` after this returns, so the stretch noted here is exactly
        // this read's. At the end of the stream there is no stretch to tie descriptors to, and
        // they are closed.
        if (!fds.empty()) {
            if (n == 0) closeAll(fds);
            else s.arrived.push_back({s.received, s.received + uint64_t(n), std::move(fds)});
        }
        return n;
    }
}

// Appends up to one chunk behind the unread bytes. The resize may move the buffer, so no view into
// `in` may be kept across this call.
gssize fill(CapState& s, bool blocking, GCancellable* cancellable, GError** error) {
    if (s.at > 0 && s.at == s.in.size()) s.consume(0);
    const size_t old = s.in.size();
    s.in.resize(old + kReadChunk);
    const gssize n =
        s.socket   ? receive(s, s.in.data() + old, blocking, cancellable, error)
        : blocking ? g_input_stream_read(s.base, s.in.data() + old, kReadChunk, cancellable, error)
                   : g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(s.base), s.in.data() + old,
                                                              kReadChunk, cancellable, error);
    // Shrinks back to what was really read, and to the old size on an error or at the end.
    s.in.resize(old + static_cast<size_t>(std::max<gssize>(n, 0)));
    if (n > 0) s.received += uint64_t(n);
    return n;
}

// Called when a read found the end of the stream. That is an orderly end only between messages;
// half a header or an unfinished message is an error.
gssize endOfBus(CapState& s, GError** error) {
    if (s.buffered() == 0 && s.pending.empty() && !s.passing && !s.skipping && !s.whole) return 0;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "the bus closed inside a message");
    return -1;
}

// Hands GIO the next bytes of the messages as the caps let them through.
gssize step(CapState& s, char* buffer, size_t count, bool blocking, GCancellable* cancellable, GError** error) {
    // Each round serves whatever is in progress. Switching state or dropping a message goes round
    // again instead of returning, because 0 would tell GIO that the stream ended. On an error such
    // as "would block" the state stays, and the next call resumes from it.
    for (;;) {
        if (s.sent < s.pending.size()) {
            const size_t n = std::min(count, s.pending.size() - s.sent);
            std::memcpy(buffer, s.pending.data() + s.sent, n);
            s.sent += n;
            if (s.sent == s.pending.size()) {
                // Swapping with an empty string releases the rewritten message's memory, which
                // clear() would keep.
                std::string().swap(s.pending);
                s.sent = 0;
            }
            return static_cast<gssize>(n);
        }
        if (s.passing > 0) {
            if (s.buffered() == 0) {
                const gssize n = fill(s, blocking, cancellable, error);
                if (n < 0) return n;
                if (n == 0) return endOfBus(s, error);
            }
            // Stops at the message's own end, so the bytes of the next one stay in the buffer for
            // the header check.
            const size_t n = static_cast<size_t>(std::min<uint64_t>({count, s.passing, s.buffered()}));
            std::memcpy(buffer, s.in.data() + s.at, n);
            s.consume(n);
            s.passing -= n;
            return static_cast<gssize>(n);
        }
        if (s.skipping > 0 || s.whole) {
            if (s.buffered() == 0) {
                const gssize n = fill(s, blocking, cancellable, error);
                if (n < 0) return n;
                if (n == 0) return endOfBus(s, error);
            }
            if (s.skipping > 0) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(s.skipping, s.buffered()));
                s.consume(n);
                s.skipping -= n;
                continue;
            }
            const size_t n = std::min(s.wholeSize - s.wholeFilled, s.buffered());
            std::memcpy(s.whole + s.wholeFilled, s.in.data() + s.at, n);
            s.consume(n);
            s.wholeFilled += n;
            if (s.wholeFilled < s.wholeSize) continue;
            auto capped = platform::dbus::capMessage(std::string_view(s.whole, s.wholeSize), s.caps);
            // Kept for the log text, as dropWhole resets the size.
            const size_t total = s.wholeSize;
            // The descriptors are moved out before dropWhole, which closes those still held; when
            // the message could not be read, that closes them. They are also queued before GIO
            // gets the message's first byte.
            if (capped) s.handOn(std::exchange(s.wholeFds, {}), *capped);
            s.dropWhole();
            if (!capped) {
                s.tell(std::to_string(total) + " baytlık, ileti olarak okunamayan bir veri yolu iletisi atıldı");
                continue;
            }
            s.tell("bir veri yolu iletisi " + std::to_string(total) + " bayttan " + std::to_string(capped->size()) +
                   " bayta kesildi");
            s.pending = std::move(*capped);
            s.sent = 0;
            continue;
        }
        // The next message's header.
        if (s.buffered() < kFixedHeaderBytes) {
            const gssize n = fill(s, blocking, cancellable, error);
            if (n < 0) return n;
            if (n == 0) return endOfBus(s, error);
            continue;
        }
        const std::string_view header(s.in.data() + s.at, kFixedHeaderBytes);
        const auto total = platform::dbus::messageLength(header);
        if (!total) {
            // Without a length there is no telling where the next message begins, so reading
            // cannot go on.
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "not a bus message");
            return -1;
        }
        // Done for each message, with or without descriptors of its own, so that stretches which
        // ended before it are cleared away.
        std::vector<int> fds = s.descriptorsOf(*total);
        // With messageBytes at 1000 and refusedBytes at 5000, a message of 800 bytes passes
        // untouched, one of 3000 is gathered and rewritten, and one of 6000 is skipped. The header
        // is still unread at this point, so all three count the full length.
        if (*total <= s.caps.messageBytes) {
            s.handOn(std::move(fds), header);
            s.passing = *total;
            continue;
        }
        s.consume(0);
        if (*total > s.caps.refusedBytes) {
            closeAll(fds);
            s.skipping = *total;
            s.tell(std::to_string(*total) + " baytlık bir veri yolu iletisi okunmadan atıldı");
            continue;
        }
        void* mapped = ::mmap(nullptr, static_cast<size_t>(*total), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            closeAll(fds);
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "no room for a bus message");
            return -1;
        }
        // Setting `whole` switches `step` to gathering; the header still in the buffer becomes the
        // first bytes of the mapping.
        s.wholeFds = std::move(fds);
        s.whole = static_cast<char*>(mapped);
        s.wholeSize = static_cast<size_t>(*total);
        s.wholeFilled = 0;
    }
}

// Also right for the pollable interface pointer, since GObject interfaces share the instance's
// address.
CapState& stateOf(void* stream) { return *reinterpret_cast<VelkaCappedInput*>(stream)->state; }

gssize cappedRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    return step(stateOf(stream), static_cast<char*>(buffer), count, true, cancellable, error);
}

// When the bus has nothing yet, the error is G_IO_ERROR_WOULD_BLOCK, and GIO asks again once the
// source fires.
gssize cappedReadNonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    return step(stateOf(stream), static_cast<char*>(buffer), count, false, nullptr, error);
}

gboolean cappedCanPoll(GPollableInputStream*) { return TRUE; }

// Whether `step` can hand GIO bytes, or get further, without the bus: a
// partial header, or a message whose buffered part is used up, waits for
// the socket. Answering yes to those would have GIO poll at once, for ever.
bool canStepWithoutBus(const CapState& s) {
    if (s.sent < s.pending.size()) return true;
    if (s.passing > 0 || s.skipping > 0 || s.whole) return s.buffered() > 0;
    return s.buffered() >= kFixedHeaderBytes;
}

// True does not promise bytes: what has arrived may be just part of a message being gathered or
// skipped, and the read then reports "would block". The base's input has to be pollable itself.
gboolean cappedIsReadable(GPollableInputStream* stream) {
    CapState& s = stateOf(stream);
    if (canStepWithoutBus(s)) return TRUE;
    return g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(s.base));
}

GSource* cappedCreateSource(GPollableInputStream* stream, GCancellable* cancellable) {
    CapState& s = stateOf(stream);
    // Bytes already in memory do not make the socket readable, so a timeout of 0 wakes GIO at once
    // for them. The cancellable goes to the outer source, which holds its own reference to `base`.
    GSource* base = canStepWithoutBus(s)
                        ? g_timeout_source_new(0)
                        : g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(s.base), nullptr);
    GSource* source = g_pollable_source_new_full(stream, base, cancellable);
    g_source_unref(base);
    return source;
}

void cappedPollableInit(GPollableInputStreamInterface* iface) {
    iface->can_poll = cappedCanPoll;
    iface->is_readable = cappedIsReadable;
    iface->create_source = cappedCreateSource;
    iface->read_nonblocking = cappedReadNonblocking;
}

// Closes nothing: the socket is closed through cappedStreamClose, which closes the base connection
// for both directions.
gboolean cappedInputClose(GInputStream*, GCancellable*, GError**) { return TRUE; }

}  // namespace

static void velka_capped_input_finalize(GObject* object) {
    // Deleting the state unmaps a half-gathered message and closes descriptors not yet handed on.
    // The parent's finalize has to come last.
    CapState* state = reinterpret_cast<VelkaCappedInput*>(object)->state;
    if (state->base) g_object_unref(state->base);
    delete state;
    G_OBJECT_CLASS(velka_capped_input_parent_class)->finalize(object);
}

static void velka_capped_input_class_init(VelkaCappedInputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = velka_capped_input_finalize;
    // This is the blocking read; the non-blocking one is set in the pollable interface.
    G_INPUT_STREAM_CLASS(klass)->read_fn = cappedRead;
    G_INPUT_STREAM_CLASS(klass)->close_fn = cappedInputClose;
}

// The state starts empty; cappedStream fills in the base, caps and log before the first read.
static void velka_capped_input_init(VelkaCappedInput* self) { self->state = new CapState; }

static gssize forwardWrite(GOutputStream* stream, const void* buffer, gsize count, GCancellable* cancellable,
                           GError** error) {
    // Returns what the base took, which may be less than `count`.
    return g_output_stream_write(reinterpret_cast<VelkaForwardOutput*>(stream)->base, buffer, count, cancellable,
                                 error);
}

static gboolean forwardFlush(GOutputStream* stream, GCancellable* cancellable, GError** error) {
    return g_output_stream_flush(reinterpret_cast<VelkaForwardOutput*>(stream)->base, cancellable, error);
}

static gboolean forwardClose(GOutputStream*, GCancellable*, GError**) { return TRUE; }

static void velka_forward_output_finalize(GObject* object) {
    g_clear_object(&reinterpret_cast<VelkaForwardOutput*>(object)->base);
    G_OBJECT_CLASS(velka_forward_output_parent_class)->finalize(object);
}

static void velka_forward_output_class_init(VelkaForwardOutputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = velka_forward_output_finalize;
    G_OUTPUT_STREAM_CLASS(klass)->write_fn = forwardWrite;
    G_OUTPUT_STREAM_CLASS(klass)->flush = forwardFlush;
    G_OUTPUT_STREAM_CLASS(klass)->close_fn = forwardClose;
}

static void velka_forward_output_init(VelkaForwardOutput* self) { self->base = nullptr; }

static GInputStream* cappedStreamInput(GIOStream* stream) {
    return reinterpret_cast<VelkaCappedStream*>(stream)->input;
}

static GOutputStream* cappedStreamOutput(GIOStream* stream) {
    return reinterpret_cast<VelkaCappedStream*>(stream)->output;
}

static gboolean cappedStreamClose(GIOStream* stream, GCancellable* cancellable, GError** error) {
    return g_io_stream_close(reinterpret_cast<VelkaCappedStream*>(stream)->base, cancellable, error);
}

static void velka_capped_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<VelkaCappedStream*>(object);
    g_clear_object(&self->input);
    g_clear_object(&self->output);
    g_clear_object(&self->base);
    G_OBJECT_CLASS(velka_capped_stream_parent_class)->finalize(object);
}

static void velka_capped_stream_class_init(VelkaCappedStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = velka_capped_stream_finalize;
    G_IO_STREAM_CLASS(klass)->get_input_stream = cappedStreamInput;
    G_IO_STREAM_CLASS(klass)->get_output_stream = cappedStreamOutput;
    G_IO_STREAM_CLASS(klass)->close_fn = cappedStreamClose;
}

static void velka_capped_stream_init(VelkaCappedStream* self) {
    self->base = nullptr;
    self->input = nullptr;
    self->output = nullptr;
}

namespace platform::dbus {

namespace {

// Returns a new reference for the caller and takes its own on `base`. A non-null `handed` means
// the bus agreed to pass descriptors: reads then go to the socket directly, past the base's input
// stream. The cast to a socket connection holds because that agreement is sought only on a Unix
// connection.
GIOStream* cappedStream(GIOStream* base, const Caps& caps, CapLog log, std::shared_ptr<HandedDescriptors> handed) {
    auto* input = static_cast<VelkaCappedInput*>(g_object_new(velka_capped_input_get_type(), nullptr));
    input->state->base = G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(base)));
    input->state->caps = caps;
    input->state->log = std::move(log);
    if (handed) {
        input->state->socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(base));
        input->state->handed = std::move(handed);
    }
    auto* stream = static_cast<VelkaCappedStream*>(g_object_new(velka_capped_stream_get_type(), nullptr));
    stream->base = G_IO_STREAM(g_object_ref(base));
    // Passes on the reference from g_object_new, which the stream's finalize drops.
    stream->input = G_INPUT_STREAM(input);
    auto* output = static_cast<VelkaForwardOutput*>(g_object_new(velka_forward_output_get_type(), nullptr));
    output->base = G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(base)));
    stream->output = G_OUTPUT_STREAM(output);
    return G_IO_STREAM(stream);
}

// One connection attempt, handed from the address callback to the worker thread and then to
// `authenticated`. Whichever callback ends its part deletes it and settles `task`.
struct Connecting {
    Caps caps;
    CapLog log;
    GTask* task;
    GIOStream* base = nullptr;
    // Whether the bus agreed to pass descriptors.
    bool descriptors = false;
};

// Gives each message that came with descriptors the ones the stream kept
// for it: GIO reads them only from a socket it reads itself.
GDBusMessage* attachDescriptors(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    // A filter owns the message it is given and must return one it owns. Outgoing messages, and
    // those that announce no descriptors, go on as they are.
    if (!incoming || g_dbus_message_get_num_unix_fds(message) == 0) return message;
    auto& handed = *static_cast<std::shared_ptr<HandedDescriptors>*>(data);
    std::vector<int> fds = handed->take(g_dbus_message_get_serial(message));
    if (fds.empty()) return message;
    // GIO locks incoming messages against changes, so the list is set on a copy.
    GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
    if (!copy) {
        closeAll(fds);
        return message;
    }
    // The list takes over the descriptors themselves, so they are not closed here; the message
    // takes its own reference to the list.
    GUnixFDList* list = g_unix_fd_list_new_from_array(fds.data(), static_cast<gint>(fds.size()));
    g_dbus_message_set_unix_fd_list(copy, list);
    g_object_unref(list);
    g_object_unref(message);
    return copy;
}

// The client's side of the bus's authentication, done here because GIO
// offers its own only over a socket it reads itself: the peer's
// credentials are the socket's, so EXTERNAL with our uid is all it takes.
// Runs on a worker thread of GIO's; the attempt's cancellable ends it.
void authenticate(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
    auto* connecting = static_cast<Connecting*>(data);
    GOutputStream* out = g_io_stream_get_output_stream(connecting->base);
    GInputStream* in = g_io_stream_get_input_stream(connecting->base);
    // The length is given because the text starts with the null byte the protocol asks for first:
    // 1 + 14 characters. Without it the string would come out empty.
    std::string hello("\0AUTH EXTERNAL ", 15);
    static const char hex[] = "0123456789abcdef";
    // The uid goes out as decimal digits, each written as the hex of its ASCII code: 1000 becomes
    // 31303030.
    for (const char c : std::to_string(::getuid())) {
        hello.push_back(hex[(c >> 4) & 0xF]);
        hello.push_back(hex[c & 0xF]);
    }
    hello += "\r\n";
    GError* error = nullptr;
    if (!g_output_stream_write_all(out, hello.data(), hello.size(), nullptr, cancellable, &error)) {
        g_task_return_error(task, error);
        return;
    }
    // One byte at a time: nothing past the answer's line may be taken.
    const auto answer = [&](std::string& line) {
        line.clear();
        while (!line.ends_with("\r\n")) {
            char c = 0;
            const gssize n = g_input_stream_read(in, &c, 1, cancellable, &error);
            if (n < 0) return false;
            // The end of the stream or an overlong line still returns true, with the line
            // unfinished; the checks of its text below then fail. False means that `error` is set.
            if (n == 0 || line.size() > 512) break;
            line.push_back(c);
        }
        return true;
    };
    std::string line;
    if (!answer(line)) {
        g_task_return_error(task, error);
        return;
    }
    if (!line.starts_with("OK ") || !line.ends_with("\r\n")) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "the bus refused us: %s",
                                line.substr(0, 80).c_str());
        return;
    }
    // Descriptors come only over a local socket, and only when asked for.
    if (G_IS_UNIX_CONNECTION(connecting->base)) {
        if (!g_output_stream_write_all(out, "NEGOTIATE_UNIX_FD\r\n", 19, nullptr, cancellable, &error) ||
            !answer(line)) {
            // `error` is set on both paths here, since a false from `answer` comes from a failed
            // read.
            g_task_return_error(task, error);
            return;
        }
        // Any other answer just leaves descriptors off, and the connection goes on without them.
        connecting->descriptors = line == "AGREE_UNIX_FD\r\n";
    }
    // The bus sends no answer to this: the next bytes from it are messages, which belong to the
    // capped stream.
    if (!g_output_stream_write_all(out, "BEGIN\r\n", 7, nullptr, cancellable, &error)) {
        g_task_return_error(task, error);
        return;
    }
    g_task_return_boolean(task, TRUE);
}

// Runs after the worker has finished, so it has `connecting` to itself. On failure it passes the
// error to the caller's task and releases everything.
void authenticated(GObject*, GAsyncResult* result, gpointer data) {
    auto* connecting = static_cast<Connecting*>(data);
    GTask* task = connecting->task;
    GError* error = nullptr;
    if (!g_task_propagate_boolean(G_TASK(result), &error)) {
        g_task_return_error(task, error);
        g_object_unref(task);
        g_object_unref(connecting->base);
        delete connecting;
        return;
    }
    auto handed = connecting->descriptors ? std::make_shared<HandedDescriptors>() : nullptr;
    GIOStream* stream = cappedStream(connecting->base, connecting->caps, std::move(connecting->log), handed);
    // The capped stream holds its own reference to the base, and `task` was copied out above, so
    // both can go.
    g_object_unref(connecting->base);
    delete connecting;
    struct Made {
        GTask* task;
        std::shared_ptr<HandedDescriptors> handed;
    };
    // Authenticated already: GIO only says hello.
    g_dbus_connection_new(
        stream, nullptr, G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION, nullptr, g_task_get_cancellable(task),
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Frees the carrier on both outcomes; its share of the queue lives on in the filter
            // and the stream.
            std::unique_ptr<Made> made(static_cast<Made*>(data));
            GError* error = nullptr;
            GDBusConnection* connection = g_dbus_connection_new_finish(result, &error);
            if (connection) {
                // Before any call of ours can have an answer with descriptors.
                if (made->handed)
                    g_dbus_connection_add_filter(
                        connection, attachDescriptors, new std::shared_ptr<HandedDescriptors>(made->handed),
                        [](gpointer p) { delete static_cast<std::shared_ptr<HandedDescriptors>*>(p); });
                // The task holds the connection until the finish call collects it, and unrefs it
                // if nobody does.
                g_task_return_pointer(made->task, connection, g_object_unref);
            } else {
                g_task_return_error(made->task, error);
            }
            g_object_unref(made->task);
        },
        new Made{task, std::move(handed)});
    g_object_unref(stream);
}

}  // namespace

// Starts the attempt and returns at once; the outcome arrives in `callback`, which collects it
// with newCappedConnectionFinish. The one cancellable covers connecting, authenticating and GIO's
// own setup.
void newCappedConnection(const std::string& address, const Caps& caps, CapLog log, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer data) {
    auto* connecting = new Connecting{caps, std::move(log), g_task_new(nullptr, cancellable, callback, data)};
    g_dbus_address_get_stream(
        address.c_str(), cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* connecting = static_cast<Connecting*>(data);
            GError* error = nullptr;
            GIOStream* base = g_dbus_address_get_stream_finish(result, nullptr, &error);
            GTask* task = connecting->task;
            if (!base) {
                g_task_return_error(task, error);
                g_object_unref(task);
                delete connecting;
                return;
            }
            connecting->base = base;
            // A second task for the handshake alone, so the caller's stays open until the
            // connection is ready. The worker gets `connecting` as task data and `authenticated`
            // gets it as callback data; it has no destroy function because the latter deletes it.
            GTask* handshake = g_task_new(nullptr, g_task_get_cancellable(task), authenticated, connecting);
            g_task_set_task_data(handshake, connecting, nullptr);
            g_task_run_in_thread(handshake, authenticate);
            g_object_unref(handshake);
        },
        connecting);
}

// The caller owns the returned connection; on failure the result is null and `error` is set. A
// result can be collected once.
GDBusConnection* newCappedConnectionFinish(GAsyncResult* result, GError** error) {
    return static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace platform::dbus
