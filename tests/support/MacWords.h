#pragma once
// The words that name the Mac, its applications, settings and permissions,
// in both interface languages: a text a Linux desktop shows holds none of
// them. The Mac's alert sounds are listed apart, as "Glass" is also the name
// of an island style.
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline const std::vector<std::string_view>& macWords() {
    static const std::vector<std::string_view> words{
        "macOS", "Mac", "Apple", "Safari", "AirDrop", "Night Shift", "Notification Center", "Bildirim Merkezi",
        "menu bar", "Menu Bar", "Menü Çubuğ", "Menü çubuğ", "menü çubuğ", "System Settings", "Sistem Ayarları",
        "Finder", "Apple Events", "Low Power Mode", "Düşük Güç Modu", "two fingers", "iki parmakla",
    };
    return words;
}

inline const std::vector<std::string_view>& macSoundNames() {
    static const std::vector<std::string_view> names{"Basso", "Blow",  "Bottle", "Frog",   "Funk",      "Glass", "Hero",
                                                      "Morse", "Ping",  "Pop",    "Purr",   "Sosumi", "Submarine", "Tink"};
    return names;
}

// The Mac words `text` holds, in list order.
inline std::vector<std::string> macWordsIn(std::string_view text) {
    std::vector<std::string> found;
    for (const auto word : macWords())
        if (text.find(word) != std::string_view::npos) found.emplace_back(word);
    return found;
}

}  // namespace testsupport
