// Arbitrary bytes as the list of files another application hands over at a
// drop on the island (text/uri-list), read as the drop reads it.
//
// Holds for every list: each file URL read is in RFC 3986 form (no blank,
// control or non-ASCII byte), of the "file" scheme, and reads back as
// itself; the shelf takes the result without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "tools/ShelfFiles.h"
#include "ui/hosting/UriList.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto files = ui::localFileUrls(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string again;
    for (const auto& url : files) {
        check(url.starts_with("file:"));
        for (unsigned char c : url) check(c > 0x20 && c < 0x7f);
        again += url + "\r\n";
    }
    check(ui::localFileUrls(again) == files);
    (void)tools::shelfAfterDrop({"/home/u/a.txt"}, files, 24);
    return 0;
}
