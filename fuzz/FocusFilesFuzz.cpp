// Arbitrary bytes as the Focus database's two files, read by the monitor and
// outlined by the report mode: neither may crash, overflow the stack (the
// files may nest as deep as they like) or do anything undefined.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/FocusOutline.h"
#include "focus/FocusMonitor.h"
#include "rt/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() /
                 ("velka-focus-fuzz-" + std::to_string(::getpid()));
        rt::createDirectories(f, 0700);
        return f;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first half as the assertions, the rest as the configurations.
    const size_t half = size / 2;
    rt::writeFileAtomic(folder / "Assertions.json", text.substr(0, half));
    rt::writeFileAtomic(folder / "ModeConfigurations.json", text.substr(half));
    const focus::FocusMonitor::Language english;
    (void)focus::FocusMonitor::readActiveMode(folder, english);
    (void)focus::FocusMonitor::readModes(folder, english);
    (void)app::FocusOutline::report(folder);
    return 0;
}
