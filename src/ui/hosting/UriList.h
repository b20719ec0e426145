#pragma once
// The list of dragged files as other applications offer it (text/uri-list:
// one URL a line, CRLF or LF).
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The file URLs of a text/uri-list (blank lines and "#" comment lines
// skipped), in RFC 3986 form; URLs of other schemes are left out. The
// target decides which of them name files of this machine.
std::vector<std::string> localFileUrls(std::string_view uriList);

}  // namespace ui
