#pragma once
// The English translations of the interface's Turkish texts, and for each
// text that speaks of the Mac its form on the Linux desktop in both
// languages. The Turkish text is the key; `L` is the only reader. Built once,
// on first use, safely from any thread; read-only afterwards.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

struct English {
    struct Row {
        std::string_view turkish;
        std::string_view english;
        // What the text says on the Linux desktop; empty where it reads the
        // same there.
        std::string_view linuxTurkish = {};
        std::string_view linuxEnglish = {};
    };
    // Every row, in the order the features appear.
    static std::span<const Row> rows();
    // The row of a key that has a Linux desktop form, or null.
    static const Row* linuxForm(std::string_view key);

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
