#pragma once
// The system's uniform type identifiers as far as device models need them:
// the type declared for a tag of a tag class (a device's model code in
// "com.apple.device-model-code"), whether an identifier is a known type, and
// conformance between types.
//
// Guarantees: conformance is reflexive (a known type conforms to itself) and
// transitive; an identifier the system does not know conforms to nothing.
// Callable from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UniformTypes {
public:
    virtual ~UniformTypes() = default;

    // The identifier of the type with this tag, asked without a conformance
    // requirement; nullopt when the tag does not resolve or the resolved type
    // is not declared by the system (a dynamic type).
    virtual std::optional<std::string> declaredType(std::string_view tagClass,
                                                    std::string_view tag) const = 0;
    virtual bool isKnown(std::string_view identifier) const = 0;
    virtual bool conforms(std::string_view type, std::string_view to) const = 0;
};

}  // namespace platform
