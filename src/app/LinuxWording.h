#pragma once
// How the interface's texts that speak of a Mac read on the Linux desktop,
// in both languages: what is true there (this computer, the file manager,
// features only a Mac has). The simulated Mac keeps the Mac's words. The
// Turkish text of the Mac is the key, as for the English table; `L` is the
// only reader. Read-only, safe from any thread.
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

struct LinuxWording {
    struct Entry {
        std::string turkish;
        std::string english;
    };
    static const std::unordered_map<std::string, Entry>& table();
    // The Linux wording of a Turkish key, or null when it reads the same.
    static const Entry* lookup(std::string_view key);
};

}  // namespace app
