#pragma once
// Extended attributes on the Linux file system, in its "user." namespace.
#include "platform/ExtendedAttributes.h"

namespace platform {

class DesktopExtendedAttributes : public ExtendedAttributes {
public:
    static std::string linuxName(std::string_view name) { return "user." + std::string(name); }

    std::optional<size_t> size(const std::filesystem::path& file,
                               std::string_view name) const override;
    bool set(const std::filesystem::path& file, std::string_view name,
             std::string_view value) override;
};

}  // namespace platform
