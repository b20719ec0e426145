/*
 * Writes the log line for a finished script run and hands its output back only when the script
 * started and exited with status 0.
 */
#include "media/ScriptLog.h"

#include <optional>

#include "app/Log.h"
#include "rt/Text.h"

namespace media {

// Leading newlines are stepped over one at a time, so a script that opens with two empty lines
// gives its third line.
std::string firstScriptLine(const std::string& source) {
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        if (end > start) return source.substr(start, end - start);
        start = end + 1;
    }
    return source;
}

std::optional<std::string> logScriptOutcome(const platform::ScriptResult& result,
                                            const std::string& source, bool logSuccess) {
    if (!result.launched) {
        app::Log::write("AppleScript başlatılamadı: " + result.launchError);
        return std::nullopt;
    }
    // Looked at only once the launch is known to have worked.
    if (result.status != 0) {
        app::Log::write("AppleScript hatası (" + std::to_string(result.status) +
                        "): " + rt::trimmed(result.err) + " | " + firstScriptLine(source));
        return std::nullopt;
    }
    if (logSuccess) app::Log::write("AppleScript tamam: " + firstScriptLine(source));
    return result.out;
}

}  // namespace media
