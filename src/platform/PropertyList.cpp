#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "rt/Text.h"

namespace platform {

std::optional<double> PlistValue::number() const {
    if (auto i = integer()) return static_cast<double>(*i);
    if (auto r = real()) return *r;
    return std::nullopt;
}

const PlistValue* PlistValue::find(const std::string& key) const {
    auto d = dictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// libplist's tree to ours, with the same depth limit as the other readers.
std::optional<PlistValue> fromNode(plist_t node, int depth) {
    if (!node || depth > PlistValue::maxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            // libplist 2.2 keeps every integer as 64 unsigned bits; the two's
            // complement pattern is the signed value the list holds.
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return PlistValue(static_cast<int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PlistValue(d);
        }
        case PLIST_STRING: {
            uint64_t len = 0;
            const char* p = plist_get_string_ptr(node, &len);
            return PlistValue(p ? rt::toValidUtf8(std::string_view(p, len)) : std::string());
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            PlistData bytes;
            if (p && len)
                bytes.assign(reinterpret_cast<const uint8_t*>(p),
                             reinterpret_cast<const uint8_t*>(p) + len);
            return PlistValue(std::move(bytes));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return PlistValue(
                PlistDate{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return PlistValue(PlistUid{u});
        }
        case PLIST_ARRAY: {
            PlistValue::Array out;
            const uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto v = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!v) return std::nullopt;
                out.push_back(std::move(*v));
            }
            return PlistValue(std::move(out));
        }
        case PLIST_DICT: {
            // Keys are read through their values and checked first: libplist 2.2
            // aborts (an assertion) when asked for a key that is not a key node
            // or whose text holds a NUL.
            PlistValue::Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return PlistValue(std::move(out));
            std::optional<PlistValue> result;
            for (;;) {
                plist_t val = nullptr;
                plist_dict_next_item(node, it, nullptr, &val);
                if (!val) {
                    result = PlistValue(std::move(out));
                    break;
                }
                plist_t keyNode = plist_dict_item_get_key(val);
                if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) break;
                char* key = nullptr;
                plist_get_key_val(keyNode, &key);
                auto v = fromNode(val, depth + 1);
                if (!v || !key) {
                    std::free(key);
                    break;
                }
                out.insert_or_assign(rt::toValidUtf8(key), std::move(*v));
                std::free(key);
            }
            std::free(it);
            return result;
        }
        default:
            return std::nullopt;
    }
}

bool startsWith(std::span<const uint8_t> b, std::string_view prefix) {
    return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}

// The XML form announces itself; everything else that is text is tried as
// the old ASCII form (whose data values also begin with "<", so a bare "<"
// is not enough to call it XML).
bool looksLikeXml(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    auto rest = text.substr(i);
    return rest.starts_with("<?xml") || rest.starts_with("<!") || rest.starts_with("<plist");
}

// libplist builds and frees its tree recursively, so a list nested a few
// hundred thousand levels deep overflows the stack inside the library before
// `fromNode` could refuse it. The nesting is therefore measured on the text
// first. The scan skips what libplist skips (comments, processing
// instructions, CDATA, declarations) and refuses markup that two readers
// could end at different places (a "<" inside a tag, a ">" inside a quoted
// value), so it never counts fewer levels than the library would build.
// Linear and allocation-free.
bool xmlNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    size_t at = 0;
    auto skipPast = [&](std::string_view end, size_t from) {
        const size_t e = text.find(end, from);
        at = e == std::string_view::npos ? e : e + end.size();
        return e != std::string_view::npos;
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            if (!skipPast("-->", at + 4)) return false;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            if (!skipPast("]]>", at + 9)) return false;
            continue;
        }
        if (rest.starts_with("<?")) {
            if (!skipPast("?>", at + 2)) return false;
            continue;
        }
        size_t end = at + 1;
        char quote = 0;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (c == '<') return false;
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == '>')
                    return false;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end == text.size()) return false;  // a tag that never ends
        if (rest[1] == '/') {
            // A stray closing tag ends libplist's reading or fails it.
            if (depth > 0) --depth;
        } else if (rest[1] != '!' && text[end - 1] != '/') {
            if (++depth > maxDepth) return false;
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

std::optional<PlistValue> decodePropertyList(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const char* raw = reinterpret_cast<const char*>(bytes.data());
    if (startsWith(bytes, "bplist")) return decodeBinaryPropertyList(bytes);
    std::string_view text(raw, bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (looksLikeXml(text)) {
        // The root value sits inside <plist>, and a scalar is one element
        // more: values `maxDepth` deep are two elements deeper.
        if (!xmlNestingWithin(text, PlistValue::maxDepth + 2)) return std::nullopt;
        try {
            plist_t root = nullptr;
            plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
            PlistHandle owner(root);
            return fromNode(root, 0);
        } catch (const std::exception&) {
            return std::nullopt;  // out of memory: no value, no abort
        }
    }
    return decodeOpenStepPropertyList(text);
}

namespace {

plist_t toNode(const PlistValue& v) {
    struct Visitor {
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        plist_t operator()(const PlistDate& d) const {
            double whole = 0;
            double frac = std::modf(d.sinceReference, &whole);
            return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(frac * 1e6));
        }
        plist_t operator()(const PlistData& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        plist_t operator()(const PlistUid& u) const { return plist_new_uid(u.value); }
        plist_t operator()(const PlistValue::Array& a) const {
            plist_t n = plist_new_array();
            for (const auto& e : a) plist_array_append_item(n, toNode(e));
            return n;
        }
        plist_t operator()(const PlistValue::Dictionary& d) const {
            plist_t n = plist_new_dict();
            for (const auto& [k, e] : d) plist_dict_set_item(n, k.c_str(), toNode(e));
            return n;
        }
    };
    return std::visit(Visitor{}, v.storage());
}

}  // namespace

PlistData encodeBinaryPropertyList(const PlistValue& value) {
    PlistHandle node(toNode(value));
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_bin(node.get(), &out, &len);
    PlistData bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + len);
    std::free(out);
    return bytes;
}

std::string encodeXmlPropertyList(const PlistValue& value) {
    PlistHandle node(toNode(value));
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_xml(node.get(), &out, &len);
    std::string text(out ? out : "", len);
    std::free(out);
    return text;
}

}  // namespace platform
