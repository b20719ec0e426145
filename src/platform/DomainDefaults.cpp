#include "platform/DomainDefaults.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "rt/Files.h"
#include "rt/Json.h"
#include "rt/Text.h"

namespace platform {

namespace {

using json = nlohmann::json;
using Bytes = DefaultsValue::Bytes;

// Far beyond any preferences domain; a larger file is not one.
constexpr size_t kMaxDomainBytes = 64 * 1024 * 1024;
constexpr std::string_view kDataTag = "$data";
constexpr std::string_view kDoubleTag = "$double";
constexpr std::string_view kStringTag = "$string";
constexpr std::string_view kBytesKeyPrefix = "$string:";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(kBase64[(n >> shift) & 63]);
    }
    if (size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = bytes[i] << 16;
        if (rest == 2) n |= bytes[i + 1] << 8;
        out.push_back(kBase64[(n >> 18) & 63]);
        out.push_back(kBase64[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            std::uint32_t digit = 0;
            if (c == '=') {
                // Padding only at the very end, and at most two.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                ++padding;
            } else {
                if (padding > 0) return std::nullopt;
                const char* at = std::char_traits<char>::find(kBase64, 64, c);
                if (!at) return std::nullopt;
                digit = static_cast<std::uint32_t>(at - kBase64);
            }
            n = (n << 6) | digit;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

Bytes defaultsBytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Keys that begin with "$" get one more, so that no dictionary can be
// mistaken for a tag when read back; keys that are not UTF-8 (JSON cannot
// hold them) are written as "$string:" and their bytes in base64.
std::string escapeKey(std::string_view key) {
    if (!rt::isValidUtf8(key)) return std::string(kBytesKeyPrefix) + toBase64(defaultsBytesOf(key));
    return key.starts_with('$') ? "$" + std::string(key) : std::string(key);
}
std::string unescapeKey(std::string_view key) {
    if (key.starts_with("$$")) return std::string(key.substr(1));
    if (key.starts_with(kBytesKeyPrefix)) {
        if (auto bytes = fromBase64(key.substr(kBytesKeyPrefix.size())))
            return std::string(bytes->begin(), bytes->end());
    }
    return std::string(key);
}
// A one-member object under such a key is a tag, not a dictionary.
bool isTagName(std::string_view key) {
    return key.starts_with('$') && !key.starts_with("$$") && !key.starts_with(kBytesKeyPrefix);
}

json encode(const DefaultsValue& value) {
    switch (value.type()) {
        case DefaultsValue::Type::boolean:
            return *value.asBool();
        case DefaultsValue::Type::integer:
            return *value.asInteger();
        case DefaultsValue::Type::real: {
            double d = *value.asDouble();
            if (std::isfinite(d)) return d;
            const char* text = std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
            return json::object({{std::string(kDoubleTag), text}});
        }
        case DefaultsValue::Type::string: {
            // File names are bytes: a string that is not UTF-8 keeps its
            // bytes in a tag instead of failing the whole file.
            const std::string& text = *value.asString();
            if (rt::isValidUtf8(text)) return text;
            return json::object({{std::string(kStringTag), toBase64(defaultsBytesOf(text))}});
        }
        case DefaultsValue::Type::data:
            return json::object({{std::string(kDataTag), toBase64(*value.asData())}});
        case DefaultsValue::Type::array: {
            json items = json::array();
            for (const auto& item : *value.asArray()) items.push_back(encode(item));
            return items;
        }
        case DefaultsValue::Type::dictionary: {
            json members = json::object();
            for (const auto& [key, member] : *value.asDictionary())
                members[escapeKey(key)] = encode(member);
            return members;
        }
    }
    return nullptr;
}

std::optional<DefaultsValue> decodeTag(const json& object) {
    if (object.size() != 1) return std::nullopt;
    auto member = object.begin();
    const std::string& name = member.key();
    const json& payload = member.value();
    if (!payload.is_string()) return std::nullopt;
    const auto& text = payload.get_ref<const std::string&>();
    if (name == kDataTag) {
        if (auto bytes = fromBase64(text)) return DefaultsValue(std::move(*bytes));
    } else if (name == kStringTag) {
        if (auto bytes = fromBase64(text))
            return DefaultsValue(std::string(bytes->begin(), bytes->end()));
    } else if (name == kDoubleTag) {
        if (text == "nan") return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
        if (text == "inf") return DefaultsValue(std::numeric_limits<double>::infinity());
        if (text == "-inf") return DefaultsValue(-std::numeric_limits<double>::infinity());
    }
    return std::nullopt;
}

std::optional<DefaultsValue> decode(const json& j) {
    switch (j.type()) {
        case json::value_t::boolean:
            return DefaultsValue(j.get<bool>());
        case json::value_t::number_integer:
            return DefaultsValue(j.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return DefaultsValue(static_cast<std::int64_t>(u));
            return DefaultsValue(static_cast<double>(u));
        }
        case json::value_t::number_float:
            return DefaultsValue(j.get<double>());
        case json::value_t::string:
            return DefaultsValue(j.get<std::string>());
        case json::value_t::array: {
            DefaultsValue::Array items;
            for (const auto& item : j)
                if (auto v = decode(item)) items.push_back(std::move(*v));
            return DefaultsValue(std::move(items));
        }
        case json::value_t::object: {
            if (j.size() == 1 && isTagName(j.begin().key())) {
                // A malformed tag is dropped rather than read as a dictionary.
                return decodeTag(j);
            }
            DefaultsValue::Dictionary members;
            for (const auto& [key, member] : j.items())
                if (auto v = decode(member))
                    members.insert_or_assign(unescapeKey(key), std::move(*v));
            return DefaultsValue(std::move(members));
        }
        default:
            return std::nullopt;
    }
}

// The file text of `values`, with `key` removed or (when `replacement` is
// given) set to it. Nothing when memory runs out or the result nests too deep
// to be read back.
std::optional<std::string> encodeMembers(const DefaultsValue::Dictionary& values,
                                         std::optional<std::string_view> key,
                                         const DefaultsValue* replacement) {
    try {
        json members = json::object();
        for (const auto& [name, value] : values)
            if (!key || name != *key) members[escapeKey(name)] = encode(value);
        if (key && replacement) members[escapeKey(*key)] = encode(*replacement);
        std::string text = members.dump(2) + "\n";
        if (!rt::jsonNestingWithin(text)) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isSuiteName(std::string_view name) {
    return !name.empty() && name.size() <= 200 && !name.starts_with('.') &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

struct DomainDefaults::Domains {
    std::string application;
    std::optional<std::filesystem::path> folder;
    std::mutex mutex;
    std::map<std::string, DefaultsValue::Dictionary, std::less<>> loaded;
    // Domains whose file was there but could not be read.
    std::set<std::string, std::less<>> heldInMemory;

    std::optional<std::filesystem::path> fileOf(std::string_view domain) const {
        if (!folder) return std::nullopt;
        return *folder / (std::string(domain) + ".json");
    }

    // The domain's values, read on first use. The caller holds `mutex`.
    DefaultsValue::Dictionary& values(std::string_view domain) {
        auto it = loaded.find(domain);
        if (it == loaded.end()) it = loaded.emplace(std::string(domain), read(domain)).first;
        return it->second;
    }

    DefaultsValue::Dictionary read(std::string_view domain) {
        auto file = fileOf(domain);
        if (!file) return {};
        rt::RegularFile placed = rt::readRegularFile(*file, kMaxDomainBytes);
        if (!placed.result) {
            const int error = placed.result.error;
            if (error == ENOENT || error == ENOTDIR) return {};
            // What the file holds is unknown, so nothing may replace it: the
            // domain starts empty and its changes stay in memory this run.
            heldInMemory.emplace(domain);
            rt::logRefusal("not read: " + placed.result.message +
                           "; its settings are left as they are and changes are kept until quit");
            return {};
        }
        if (auto values = decodeDomain(placed.data)) return std::move(*values);
        keepUndecodable(*file, placed.data);
        return {};
    }

    // The file will be replaced at the next change; its bytes are copied
    // aside first (unless the copy already holds them), so whatever the user
    // or another program left there survives.
    static void keepUndecodable(const std::filesystem::path& file, const std::string& text) {
        if (rt::trimmed(text).empty()) return;
        std::filesystem::path copy = file;
        copy += undecodableSuffix;
        if (auto existing = rt::readPlacedFile(copy, kMaxDomainBytes); existing && *existing == text)
            return;
        rt::writeFileAtomic(copy, text, 0600);
    }

    // Writes a domain's text made by `encodeMembers`. A failed write leaves
    // memory changed for this run; defaults have no error channel, as on the
    // system they stand in for.
    void write(std::string_view domain, const std::string& text) const {
        auto file = fileOf(domain);
        if (!file || heldInMemory.count(domain)) return;
        // Preferences are the user's own business: the folder and files are
        // closed to other users, as the system keeps them.
        rt::createDirectories(*folder, 0700);
        rt::writeFileAtomic(*file, text, 0600);
    }
};

class DomainDefaults::Store final : public DefaultsStore {
public:
    Store(std::shared_ptr<Domains> domains, std::string domain, bool searchesGlobal)
        : domains_(std::move(domains)),
          domain_(std::move(domain)),
          searchesGlobal_(searchesGlobal) {}

    const std::string& domain() const override { return domain_; }

    std::optional<DefaultsValue> object(std::string_view key) const override {
        std::lock_guard lock(domains_->mutex);
        const auto& own = domains_->values(domain_);
        if (auto it = own.find(key); it != own.end()) return it->second;
        if (!searchesGlobal_) return std::nullopt;
        const auto& global = domains_->values(globalDomain);
        if (auto it = global.find(key); it != global.end()) return it->second;
        return std::nullopt;
    }

    // The file's new text is made before memory changes, so a value that
    // cannot be written is refused whole (with or without a file, alike)
    // rather than left in memory to fail every later write of the domain.
    void set(std::string_view key, DefaultsValue value) override {
        std::lock_guard lock(domains_->mutex);
        auto& own = domains_->values(domain_);
        auto it = own.find(key);
        if (it != own.end() && it->second == value) return;
        auto text = encodeMembers(own, key, &value);
        if (!text) return;
        if (it != own.end())
            it->second = std::move(value);
        else
            own.emplace(std::string(key), std::move(value));
        domains_->write(domain_, *text);
    }

    void remove(std::string_view key) override {
        std::lock_guard lock(domains_->mutex);
        auto& own = domains_->values(domain_);
        auto it = own.find(key);
        if (it == own.end()) return;
        auto text = encodeMembers(own, key, nullptr);
        if (!text) return;
        own.erase(it);
        domains_->write(domain_, *text);
    }

private:
    std::shared_ptr<Domains> domains_;
    std::string domain_;
    bool searchesGlobal_;
};

DomainDefaults::DomainDefaults(std::string applicationDomain,
                               std::optional<std::filesystem::path> folder)
    : domains_(std::make_shared<Domains>()) {
    domains_->application = std::move(applicationDomain);
    domains_->folder = std::move(folder);
    standard_ = std::make_unique<Store>(domains_, domains_->application, true);
    global_ = std::make_unique<Store>(domains_, std::string(globalDomain), false);
}

DomainDefaults::~DomainDefaults() = default;

DefaultsStore& DomainDefaults::standard() {
    return *standard_;
}
DefaultsStore& DomainDefaults::global() {
    return *global_;
}

DefaultsStore* DomainDefaults::suite(std::string_view name) {
    if (!isSuiteName(name) || name == domains_->application || refusesSuite(name)) return nullptr;
    std::lock_guard lock(suitesMutex_);
    auto it = suites_.find(name);
    if (it == suites_.end())
        it = suites_
                 .emplace(std::string(name),
                          std::make_unique<Store>(domains_, std::string(name), true))
                 .first;
    return it->second.get();
}

std::optional<std::filesystem::path> DomainDefaults::fileOf(std::string_view domain) const {
    return domains_->fileOf(domain);
}

std::optional<std::string> DomainDefaults::encodeDomain(const DefaultsValue::Dictionary& values) {
    return encodeMembers(values, std::nullopt, nullptr);
}

std::optional<DefaultsValue::Dictionary> DomainDefaults::decodeDomain(std::string_view text) {
    auto parsed = rt::parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    try {
        DefaultsValue::Dictionary values;
        for (const auto& [key, member] : parsed->items())
            if (auto v = decode(member)) values.insert_or_assign(unescapeKey(key), std::move(*v));
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool DomainDefaults::refusesSuite(std::string_view) const {
    return false;
}

}  // namespace platform
