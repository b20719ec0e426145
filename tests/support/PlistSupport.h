/*
 * Builds property lists as test input, in two ways. Values go through one entry point that hands
 * the binary and XML forms to the platform encoders and writes the old ASCII text itself by
 * recursion. Raw object bytes are instead laid out by hand into a binary list, which gives tests
 * control over reference widths and nesting depth that no encoder is asked about. A printer for
 * parsed values completes the set.
 */
#pragma once
// Property lists written in each serialisation, for tests that read them back.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PropertyList.h"

namespace testsupport {

enum class PlistFormat { binary, xml, openStep };

using platform::PlistData;
using platform::PlistValue;

inline std::string openStepText(const PlistValue& v) {
    auto quote = [](const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            // Only the quote and the backslash are escaped; every other byte, newlines included,
            // passes through unchanged.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    if (auto s = v.string()) return quote(*s);
    if (auto d = v.dictionary()) {
        std::string out = "{";
        // Each entry ends in a semicolon, the last one too: one key a with value b gives {"a" =
        // "b"; }.
        for (const auto& [k, e] : *d) out += quote(k) + " = " + openStepText(e) + "; ";
        return out + "}";
    }
    if (auto a = v.array()) {
        std::string out = "(";
        for (size_t i = 0; i < a->size(); ++i) out += (i ? ", " : "") + openStepText((*a)[i]);
        return out + ")";
    }
    // Numbers, dates, booleans and the like end here, at any depth, so encode() throws for them in
    // the openStep form.
    throw std::logic_error("the old ASCII form holds only strings, arrays and dictionaries");
}

inline PlistData encode(const PlistValue& v, PlistFormat format) {
    switch (format) {
        case PlistFormat::binary:
            return platform::encodeBinaryPropertyList(v);
        case PlistFormat::xml: {
            auto text = platform::encodeXmlPropertyList(v);
            return PlistData(text.begin(), text.end());
        }
        case PlistFormat::openStep: {
            auto text = openStepText(v);
            return PlistData(text.begin(), text.end());
        }
    }
    return {};
}

// A binary list from raw objects: `objects[i]` is object i's bytes, whose
// references are `refSize` bytes wide; offsets are as wide as the list needs.
inline PlistData bplist(const std::vector<PlistData>& objects, uint64_t top = 0,
                        uint8_t refSize = 1) {
    // Objects are copied verbatim after this eight-byte header, so references inside them must
    // already be refSize bytes wide, as appendRef writes them.
    PlistData out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    const uint64_t table = out.size();
    // The table starts after the last object, so a width that holds its offset holds every
    // object's. A table at 300 needs two bytes, as 300 >> 8 is 1 and 300 >> 16 is 0.
    uint8_t offsetSize = 1;
    while (offsetSize < 8 && (table >> (8 * offsetSize)) != 0) ++offsetSize;
    auto putBigEndian = [&out](uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (auto off : offsets) putBigEndian(off, offsetSize);
    // The trailer is 32 bytes: six zeros, the two widths, then three eight-byte numbers. Readers
    // find it by counting back from the end, so nothing may follow it.
    out.insert(out.end(), 6, 0);
    out.push_back(offsetSize);
    out.push_back(refSize);
    putBigEndian(objects.size(), 8);
    putBigEndian(top, 8);
    putBigEndian(table, 8);
    return out;
}

// An object reference `refSize` bytes wide.
inline void appendRef(PlistData& object, uint64_t ref, uint8_t refSize) {
    for (int i = refSize - 1; i >= 0; --i) object.push_back(static_cast<uint8_t>(ref >> (8 * i)));
}

// `levels` arrays, each holding the next, around an empty one.
inline PlistData deepBinaryArrays(int levels) {
    // The highest reference equals `levels`, the index of the empty array.
    const uint8_t refSize = levels < 0xffff ? 2 : 3;
    std::vector<PlistData> objects;
    for (int i = 0; i < levels; ++i) {
        // Object i refers to object i + 1: two levels give a1 00 01, a1 00 02 and a0, with object
        // 0 outermost.
        PlistData array{0xa1};
        appendRef(array, static_cast<uint64_t>(i) + 1, refSize);
        objects.push_back(std::move(array));
    }
    objects.push_back({0xa0});
    return bplist(objects, 0, refSize);
}

// The same as XML text.
inline std::string deepXmlArrays(int levels) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < levels; ++i) text += "<array>";
    text += "<array/>";
    for (int i = 0; i < levels; ++i) text += "</array>";
    return text + "</plist>\n";
}

}  // namespace testsupport

namespace platform {

// Readable failure messages.
inline void PrintTo(const PlistValue& v, std::ostream* os) {
    // A value of no listed kind prints nothing.
    if (auto s = v.string())
        *os << '"' << *s << '"';
    else if (auto i = v.integer())
        *os << *i;
    else if (auto r = v.real())
        *os << *r << 'd';
    else if (auto b = v.boolean())
        *os << (*b ? "true" : "false");
    else if (auto d = v.date())
        *os << "date(" << d->sinceReference << ')';
    else if (auto x = v.data())
        *os << "data(" << x->size() << ')';
    else if (auto u = v.uid())
        *os << "uid(" << u->value << ')';
    else if (auto a = v.array()) {
        *os << '(';
        for (const auto& e : *a) PrintTo(e, os), *os << ", ";
        *os << ')';
    } else if (auto d = v.dictionary()) {
        *os << '{';
        for (const auto& [k, e] : *d) *os << k << " = ", PrintTo(e, os), *os << "; ";
        *os << '}';
    }
}

}  // namespace platform
