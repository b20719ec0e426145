// Arbitrary bytes as what a camera scan reads that others can write: a
// video node's "name" and "index" attributes and the command name of a
// process holding it (the input split at NULs), in a small fake /sys and
// /proc of the target's own.
//
// Holds for every input: nothing crashes; every name and user is valid
// UTF-8 of at most the cap's bytes, cameras come in id order, and a node
// whose index is not 0 is no camera.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/capture/ProcCameras.h"
#include "rt/Files.h"
#include "rt/Text.h"

using fuzz::check;

namespace {

struct Tree {
    std::filesystem::path root;
    platform::ProcCameras::Roots roots;
    Tree() {
        root = std::filesystem::temp_directory_path() / ("velka-fuzz-cameras-" + std::to_string(::getpid()));
        roots = {root / "proc", root / "sys", root / "dev"};
        std::filesystem::create_directories(roots.video4linux / "video0");
        std::filesystem::create_directories(roots.video4linux / "video3");
        std::filesystem::create_directories(roots.dev);
        std::filesystem::create_directories(roots.proc / "4242" / "fd");
        std::ofstream(roots.dev / "video0");
        std::error_code ec;
        std::filesystem::create_symlink(roots.dev / "video0", roots.proc / "4242" / "fd" / "3", ec);
        std::filesystem::create_symlink(roots.dev / "video3", roots.proc / "4242" / "fd" / "4", ec);
    }
};

std::string_view part(std::string_view& rest) {
    const auto end = rest.find('\0');
    const auto out = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tree tree;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const auto name = part(rest), index = part(rest), comm = part(rest);
    std::ofstream(tree.roots.video4linux / "video0" / "name", std::ios::trunc) << name;
    std::ofstream(tree.roots.video4linux / "video3" / "index", std::ios::trunc) << index;
    std::ofstream(tree.roots.proc / "4242" / "comm", std::ios::trunc) << comm;
    const auto cameras = platform::ProcCameras::scan(tree.roots, ::geteuid());
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (i) check(cameras[i - 1].id < cameras[i].id);
        if (cameras[i].name)
            check(cameras[i].name->size() <= platform::ProcCameras::maxName + 3 &&
                  rt::toValidUtf8(*cameras[i].name) == *cameras[i].name);
        for (const auto& user : cameras[i].users)
            check(user.size() <= platform::ProcCameras::maxName + 3 && rt::toValidUtf8(user) == user);
        if (cameras[i].id == 3) check(rt::trimmed(rt::toValidUtf8(index)) == "0");
    }
    return 0;
}
