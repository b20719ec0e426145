/*
 * Joins name and extension onto the resources folder and checks the result on disk.
 */
#include "platform/Bundle.h"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> Bundle::resource(std::string_view name,
                                                      std::string_view extension) const {
    std::string file(name);
    if (!extension.empty()) file += "." + std::string(extension);
    auto path = resourcesFolder() / file;
    std::error_code ec;
    // With `ec`, a failed lookup gives none instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

}  // namespace platform
