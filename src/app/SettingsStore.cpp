#include "app/SettingsStore.h"

#include <string>
#include <string_view>

#include "app/Log.h"
#include "app/Services.h"
#include "rt/Files.h"

namespace app {

namespace {

std::string_view asText(const platform::DefaultsValue::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

SettingsStore& SettingsStore::shared() {
    static SettingsStore* store = [] {
        const Services& s = services();
        return new SettingsStore(*s.defaults, s.folders->applicationSupport() / "Velka Notch");
    }();
    return *store;
}

SettingsStore::SettingsStore(platform::Defaults& defaults, std::filesystem::path keepFolder)
    : style(StatusStyle::defaults()), defaults_(defaults), keepFolder_(std::move(keepFolder)) {
    platform::DefaultsStore& standard = defaults_.standard();
    bool fromStandard = true;
    auto data = standard.data(key);
    if (!data) {
        fromStandard = false;
        if (platform::DefaultsStore* legacy = defaults_.suite(legacySuite)) data = legacy->data(key);
    }
    if (data) {
        try {
            style = StatusStyle::decode(asText(*data));
            standard.set(key, *data);
        } catch (const CodingError& e) {
            // The stored bytes stay where they are until the first change;
            // the copy is what survives that change.
            if (fromStandard) keepUndecodable(*data, e.what());
        }
    }
    saving_ = style.sink([this](const StatusStyle& next) { save(next); });
}

void SettingsStore::save(const StatusStyle& next) {
    if (next == style.value()) return;
    std::string encoded;
    try {
        encoded = next.encodedData();
    } catch (const CodingError&) {
        return;  // the previous stored record stays
    }
    defaults_.standard().set(key, platform::DefaultsValue::Bytes(encoded.begin(), encoded.end()));
}

void SettingsStore::keepUndecodable(const platform::DefaultsValue::Bytes& data, const std::string& error) {
    const std::filesystem::path copy = undecodableCopyPath();
    if (auto existing = rt::readPlacedFile(copy, data.size());
        existing && *existing == asText(data))
        return;
    rt::FileResult made = rt::createDirectories(keepFolder_, 0700);
    if (made) made = rt::writeFileAtomic(copy, asText(data), 0600);
    if (made) {
        Log::write("Ayarlar okunamadı (" + error + "); varsayılanlar kullanılıyor, saklanan ayarlar " +
                   copy.string() + " dosyasına kopyalandı");
    } else {
        Log::write("Ayarlar okunamadı (" + error + "); varsayılanlar kullanılıyor, saklanan ayarlar kopyalanamadı: " +
                   made.message);
    }
}

}  // namespace app
