// The binary property-list form ("bplist00"): a header, the objects, a table
// of their offsets and a 32-byte trailer that says where the table is, how
// wide its entries and the object references are, and which object is the
// root.
//
// Every offset, count and reference is checked against the data before it
// is used. Objects may be shared (the writer stores equal strings once), so
// a reference may be followed many times, but never back into an object
// that is being read (a cycle). Sharing also lets a small file describe an
// enormous tree (one long string referenced a million times), so both the
// number of values and the bytes they take once decoded are bounded, and
// the bytes are counted before they are allocated.
#include <cstring>
#include <exception>
#include <vector>

#include "platform/PropertyList.h"
#include "rt/Text.h"

namespace platform {
namespace {

constexpr size_t trailerSize = 32;
// Far beyond any notification record or information file; they only stop
// shared objects from multiplying a few bytes into millions of values or
// gigabytes of text.
constexpr size_t maxValues = 1'000'000;
constexpr uint64_t maxDecodedBytes = uint64_t{64} << 20;

class BinaryReader {
public:
    explicit BinaryReader(std::span<const uint8_t> b) : b_(b) {}

    std::optional<PlistValue> read() {
        if (b_.size() < 8 + trailerSize || std::memcmp(b_.data(), "bplist00", 8) != 0)
            return std::nullopt;
        const uint8_t* t = b_.data() + b_.size() - trailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objectCount_ = be(t + 8, 8);
        const uint64_t top = be(t + 16, 8);
        tableOffset_ = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        const uint64_t tableEnd = b_.size() - trailerSize;
        if (objectCount_ == 0 || top >= objectCount_ || tableOffset_ < 8 || tableOffset_ > tableEnd)
            return std::nullopt;
        if (objectCount_ > (tableEnd - tableOffset_) / offsetSize_) return std::nullopt;
        reading_.assign(objectCount_, false);
        return object(top, 0);
    }

private:
    static uint64_t be(const uint8_t* p, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    // Bytes [at, at + n) when they lie before the offset table.
    const uint8_t* bytes(uint64_t at, uint64_t n) const {
        if (at > tableOffset_ || n > tableOffset_ - at) return nullptr;
        return b_.data() + at;
    }

    std::optional<uint64_t> offsetOf(uint64_t ref) const {
        if (ref >= objectCount_) return std::nullopt;
        const uint64_t off = be(b_.data() + tableOffset_ + ref * offsetSize_, offsetSize_);
        if (off < 8 || off >= tableOffset_) return std::nullopt;
        return off;
    }

    // The count in a marker's low nibble, or the integer object after it.
    std::optional<uint64_t> count(uint8_t marker, uint64_t& at) const {
        const uint8_t info = marker & 0x0F;
        if (info != 0x0F) return info;
        const uint8_t* m = bytes(at, 1);
        if (!m || (*m & 0xF0) != 0x10) return std::nullopt;
        const uint64_t width = uint64_t{1} << (*m & 0x0F);
        if (width > 8) return std::nullopt;
        const uint8_t* p = bytes(at + 1, width);
        if (!p) return std::nullopt;
        at += 1 + width;
        return be(p, width);
    }

    // Takes `n` bytes from the budget; false once it is spent.
    bool spend(uint64_t n) {
        if (n > budget_) return false;
        budget_ -= n;
        return true;
    }
    bool affords(uint64_t n) const { return n <= budget_; }

    std::optional<PlistValue> object(uint64_t ref, int depth) {
        if (depth > PlistValue::maxDepth || ++made_ > maxValues || !spend(sizeof(PlistValue)))
            return std::nullopt;
        const auto off = offsetOf(ref);
        if (!off || reading_[ref]) return std::nullopt;
        reading_[ref] = true;
        auto v = objectAt(*off, depth);
        reading_[ref] = false;
        return v;
    }

    std::optional<PlistValue> objectAt(uint64_t at, int depth) {
        const uint8_t* m = bytes(at, 1);
        if (!m) return std::nullopt;
        const uint8_t marker = *m;
        const uint8_t info = marker & 0x0F;
        ++at;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return PlistValue(false);
                if (marker == 0x09) return PlistValue(true);
                return std::nullopt;  // null and fill are no values
            case 0x1: {
                if (info > 4) return std::nullopt;
                const uint64_t width = uint64_t{1} << info;
                const uint8_t* p = bytes(at, width);
                if (!p) return std::nullopt;
                // 16-byte integers hold values beyond 64 bits; their low 64 bits
                // are kept, as a 64-bit reader keeps them.
                const uint64_t v = width == 16 ? be(p + 8, 8) : be(p, width);
                return PlistValue(static_cast<int64_t>(v));
            }
            case 0x2: {
                if (info == 2) {
                    const uint8_t* p = bytes(at, 4);
                    if (!p) return std::nullopt;
                    const auto bits = static_cast<uint32_t>(be(p, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    return PlistValue(static_cast<double>(f));
                }
                if (info == 3) {
                    const uint8_t* p = bytes(at, 8);
                    if (!p) return std::nullopt;
                    return PlistValue(readDouble(p));
                }
                return std::nullopt;
            }
            case 0x3: {
                if (marker != 0x33) return std::nullopt;
                const uint8_t* p = bytes(at, 8);
                if (!p) return std::nullopt;
                return PlistValue(PlistDate{readDouble(p)});
            }
            case 0x4: {
                auto n = count(marker, at);
                const uint8_t* p = n ? bytes(at, *n) : nullptr;
                if (!p || !spend(*n)) return std::nullopt;
                return PlistValue(PlistData(p, p + *n));
            }
            case 0x5:
            case 0x6: {
                auto s = string(marker, at);
                if (!s) return std::nullopt;
                return PlistValue(std::move(*s));
            }
            case 0x8: {
                const uint64_t width = uint64_t{info} + 1;
                if (width > 8) return std::nullopt;
                const uint8_t* p = bytes(at, width);
                if (!p) return std::nullopt;
                return PlistValue(PlistUid{be(p, width)});
            }
            case 0xA:
            case 0xC: {  // a set reads as an array
                auto n = count(marker, at);
                // Shared objects let a count exceed the number of objects; the
                // references themselves must fit before the offset table.
                if (!n || *n > tableOffset_ / refSize_) return std::nullopt;
                const uint8_t* refs = bytes(at, *n * refSize_);
                // Each element pays for its own slot when it is made; the
                // slots are only reserved when they could all be paid for.
                if (!refs || !affords(*n * sizeof(PlistValue))) return std::nullopt;
                PlistValue::Array out;
                out.reserve(*n);
                for (uint64_t i = 0; i < *n; ++i) {
                    auto v = object(be(refs + i * refSize_, refSize_), depth + 1);
                    if (!v) return std::nullopt;
                    out.push_back(std::move(*v));
                }
                return PlistValue(std::move(out));
            }
            case 0xD: {
                auto n = count(marker, at);
                if (!n || *n > tableOffset_ / (2 * refSize_)) return std::nullopt;
                const uint8_t* refs = bytes(at, 2 * *n * refSize_);
                if (!refs) return std::nullopt;
                PlistValue::Dictionary out;
                for (uint64_t i = 0; i < *n; ++i) {
                    auto key = object(be(refs + i * refSize_, refSize_), depth + 1);
                    if (!key || !key->string()) return std::nullopt;  // keys are strings
                    auto v = object(be(refs + (*n + i) * refSize_, refSize_), depth + 1);
                    // The key's text is copied into the map next to its value.
                    if (!v || !spend(key->string()->size() + sizeof(std::string)))
                        return std::nullopt;
                    out.insert_or_assign(*key->string(), std::move(*v));
                }
                return PlistValue(std::move(out));
            }
            default:
                return std::nullopt;
        }
    }

    static double readDouble(const uint8_t* p) {
        const uint64_t bits = be(p, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    std::optional<std::string> string(uint8_t marker, uint64_t at) {
        auto n = count(marker, at);
        if (!n) return std::nullopt;
        switch (marker >> 4) {
            case 0x5: {  // ASCII
                const uint8_t* p = bytes(at, *n);
                if (!p || !spend(*n)) return std::nullopt;
                for (uint64_t i = 0; i < *n; ++i)
                    if (p[i] >= 0x80) return std::nullopt;
                return std::string(reinterpret_cast<const char*>(p), *n);
            }
            case 0x6: {  // UTF-16, big-endian; unpaired surrogates become U+FFFD
                if (*n > tableOffset_ / 2) return std::nullopt;
                const uint8_t* p = bytes(at, *n * 2);
                // A UTF-16 unit becomes at most three bytes of UTF-8.
                if (!p || !spend(*n * 3)) return std::nullopt;
                std::u16string units(*n, u'\0');
                for (uint64_t i = 0; i < *n; ++i)
                    units[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
                return rt::utf16ToUtf8(units);
            }
        }
        return std::nullopt;
    }

    std::span<const uint8_t> b_;
    uint64_t offsetSize_ = 0, refSize_ = 0, objectCount_ = 0, tableOffset_ = 0;
    std::vector<bool> reading_;
    size_t made_ = 0;
    uint64_t budget_ = maxDecodedBytes;
};

}  // namespace

std::optional<PlistValue> decodeBinaryPropertyList(std::span<const uint8_t> bytes) {
    try {
        return BinaryReader(bytes).read();
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory despite the budget: no value, no abort
    }
}

}  // namespace platform
