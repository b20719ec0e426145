// Arbitrary bytes as a dropped URI list (text/uri-list: one URL a line,
// CRLF or LF, "#" comment lines), as any application may offer it in a drag
// over the island, added to a shelf that already holds a few files.
//
// Holds for every list: the shelf after the drop is what the plain
// one-by-one reading gives (new files in drop order, each file once, in
// front of the old ones, cut to the limit); it never holds a path that is
// not absolute or that holds a NUL byte, and no file URL naming another host
// becomes a path (nor one written "file:////host/...").
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "tools/ShelfFiles.h"

using fuzz::check;

namespace {

std::vector<std::string> uriList(std::string_view text) {
    std::vector<std::string> urls;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        urls.emplace_back(line);
    }
    return urls;
}

// A plain host name other than localhost in a "file" URL.
bool namesAnotherHost(std::string_view url) {
    if (!url.starts_with("file://")) return false;
    const size_t slash = url.find('/', 7);
    std::string host(url.substr(7, slash == std::string_view::npos ? slash : slash - 7));
    if (host.empty()) return false;
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    }
    return host != "localhost";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    constexpr size_t kLimit = 24;
    const std::vector<fs::path> current{"/home/u/a.txt", "/home/u/b c.pdf", "/tmp/x"};
    const auto urls = uriList(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto after = tools::shelfAfterDrop(current, urls, kLimit);

    std::vector<tools::FileIdentity> present;
    for (const auto& p : current) present.push_back(tools::fileIdentity(p));
    std::vector<fs::path> expected;
    for (const auto& url : urls) {
        const auto path = tools::localFilePath(url);
        if (namesAnotherHost(url)) check(!path);
        if (!path) continue;
        const std::string text = path->string();
        check(!text.empty() && text.front() == '/' && text.find('\0') == std::string::npos);
        // "file:////host/f" names a host in its path.
        if (url.front() != '/') check(!text.starts_with("//"));
        const auto identity = tools::fileIdentity(*path);
        if (std::find(present.begin(), present.end(), identity) != present.end()) continue;
        present.push_back(identity);
        expected.push_back(*path);
    }
    if (expected.empty()) {
        check(!after);
        return 0;
    }
    expected.insert(expected.end(), current.begin(), current.end());
    if (expected.size() > kLimit) expected.resize(kLimit);
    check(after && *after == expected);
    return 0;
}
