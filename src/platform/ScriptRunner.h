#pragma once
// Running automation scripts that talk to other applications (players,
// browsers): one script text in, its standard output and error out.
//
// Guarantees:
// - `run` returns at once; the script runs away from the main thread and
//   `done` is called exactly once, later, on the main loop (never inside
//   `run`). Runs are independent and may overlap.
// - A runner that cannot start the script tool reports `launched == false`
//   with the reason in `launchError`; no exit status is made up.
// - Main thread only.
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

struct ScriptResult {
    bool launched = false;
    std::string launchError;  // why the tool could not be started
    int status = 0;           // the tool's exit status
    std::string out;          // standard output, whole
    std::string err;          // standard error, whole
};

class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual void run(std::string source, std::function<void(ScriptResult)> done) = 0;
};

// One line of what the player queue script prints, for a runner that
// answers that script in the tool's place: the position, then the name and
// the artist, tab-separated, with backslash, tab, line feed and return
// escaped as the script escapes them.
inline std::string queueLine(size_t position, const std::string& name, const std::string& artist) {
    auto field = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                default: out += c;
            }
        }
        return out;
    };
    return std::to_string(position) + "\t" + field(name) + "\t" + field(artist) + "\n";
}

}  // namespace platform
