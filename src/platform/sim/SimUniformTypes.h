#pragma once
// The uniform types of a simulated Mac. It starts with the device-model
// types of several generations of earbuds and headphones declared (model
// codes in "com.apple.device-model-code", each type conforming to its
// family's type); tests declare, tag and forget types of their own.
//
// Guarantees: as `UniformTypes`. A tag may be resolved to a type that is
// not declared (`tagDynamic`), which `declaredType` answers with nullopt.
// Main thread only (it records what it is asked).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/UniformTypes.h"

namespace platform {

class SimUniformTypes : public UniformTypes {
public:
    static constexpr const char* modelCodeClass = "com.apple.device-model-code";

    SimUniformTypes();

    void declare(const std::string& identifier, std::vector<std::string> conformsTo = {});
    void forget(const std::string& identifier);
    void tag(const std::string& tagClass, const std::string& tag, const std::string& identifier);
    // The tag resolves to a dynamic type the system does not declare.
    void tagDynamic(const std::string& tagClass, const std::string& tag);
    // Every tag asked for, in order.
    const std::vector<std::string>& asked() const { return asked_; }

    std::optional<std::string> declaredType(std::string_view tagClass,
                                            std::string_view tag) const override;
    bool isKnown(std::string_view identifier) const override;
    bool conforms(std::string_view type, std::string_view to) const override;

private:
    std::map<std::string, std::vector<std::string>, std::less<>> types_;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> tags_;
    mutable std::vector<std::string> asked_;
};

}  // namespace platform
