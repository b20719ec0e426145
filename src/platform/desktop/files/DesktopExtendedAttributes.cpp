/*
 * Reads the size of an attribute and writes its value by path, reporting a failed system call as
 * none or false.
 */
#include "platform/desktop/files/DesktopExtendedAttributes.h"

#include <sys/xattr.h>

namespace platform {

std::optional<size_t> DesktopExtendedAttributes::size(const std::filesystem::path& file,
                                                      std::string_view name) const {
    // A zero buffer size makes the call return the value's length without copying it.
    const ssize_t n = ::getxattr(file.c_str(), linuxName(name).c_str(), nullptr, 0);
    if (n < 0) return std::nullopt;
    return size_t(n);
}

bool DesktopExtendedAttributes::set(const std::filesystem::path& file, std::string_view name,
                                    std::string_view value) {
    return ::setxattr(file.c_str(), linuxName(name).c_str(), value.data(), value.size(), 0) == 0;
}

}  // namespace platform
