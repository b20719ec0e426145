#pragma once
// The English translations of the interface's Turkish texts. The Turkish text
// is the key; `L` is the only reader. Built once, on first use, safely from
// any thread; read-only afterwards.
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

struct English {
    // The host of the lyrics web service. The settings form's lyrics note
    // names it, so the lyrics look-up must ask this same host.
    static constexpr std::string_view lyricsServiceHost = "lrclib.net";

    // The Turkish lyrics-service note (the key of its English entry).
    static std::string lyricsServiceNote();

    static const std::unordered_map<std::string, std::string>& table();
    // The English text for a Turkish key, or null when the table has none.
    static const std::string* lookup(std::string_view key);
};

}  // namespace app
