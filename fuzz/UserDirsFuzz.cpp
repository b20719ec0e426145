// Arbitrary bytes as the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs,
// the user's or any program's to write), from which the recordings folder
// (XDG_VIDEOS_DIR) and the other user folders are taken.
//
// Holds for every text: reading it neither crashes nor hangs, and every
// folder it names is an absolute path without a NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/XdgFolders.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path home = "/home/velka";
    for (const auto& [name, folder] : platform::XdgFolders::userDirs(text, home)) {
        const std::string path = folder.string();
        check(!path.empty() && path.front() == '/');
        check(path.find('\0') == std::string::npos);
        check(name.find('=') == std::string::npos);
    }
    return 0;
}
