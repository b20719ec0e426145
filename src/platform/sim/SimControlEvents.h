#pragma once
// The control events of one simulated service, kept as a list before they are
// registered, so tests can call a handler without a control socket; and the
// field readers the handlers validate a request with. Every reader throws
// SimControl::BadRequest naming the field, so a handler that reads all its
// fields before it changes anything changes nothing on a bad request.
//
// Handlers refer to the service that made them (and to the services it was
// given): a SimControl holding them must not outlive those.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/SimControl.h"
#include "rt/Numbers.h"

namespace platform {

struct SimControlEvent {
    std::string name;
    // One line for the help text and the README.
    std::string summary;
    SimControl::Handler handler;
};

inline void addControlEvents(SimControl& control, std::vector<SimControlEvent> events) {
    for (auto& event : events)
        control.add(std::move(event.name), std::move(event.summary), std::move(event.handler));
}

namespace simfield {

using Json = nlohmann::json;

inline const Json* find(const Json& request, std::string_view name) {
    if (!request.is_object()) throw SimControl::BadRequest("request is not an object");
    auto it = request.find(name);
    return it == request.end() ? nullptr : &*it;
}

[[noreturn]] inline void reject(std::string_view name, std::string_view expected) {
    throw SimControl::BadRequest("\"" + std::string(name) + "\": expected " +
                                 std::string(expected));
}

// The names as a request's reader lists them: "a, b or c".
inline std::string alternatives(std::span<const std::string_view> names) {
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) listed += i + 1 == names.size() ? " or " : ", ";
        listed += names[i];
    }
    return listed;
}

// The value `text` names among `choices`; any other text is refused, the
// names listed.
template <typename T, size_t N>
T choice(std::string_view name, std::string_view text,
         const std::pair<std::string_view, T> (&choices)[N]) {
    std::string_view names[N];
    for (size_t i = 0; i < N; ++i) {
        if (text == choices[i].first) return choices[i].second;
        names[i] = choices[i].first;
    }
    reject(name, alternatives(names));
}

inline std::optional<bool> optionalBool(const Json& request, std::string_view name) {
    const Json* value = find(request, name);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) reject(name, "true or false");
    return value->get<bool>();
}

inline bool requiredBool(const Json& request, std::string_view name) {
    auto value = optionalBool(request, name);
    if (!value) reject(name, "true or false");
    return *value;
}

inline std::optional<int64_t> optionalInteger(const Json& request, std::string_view name,
                                              int64_t min, int64_t max) {
    const Json* value = find(request, name);
    if (!value) return std::nullopt;
    if (!value->is_number_integer()) reject(name, "a whole number");
    // Unsigned values beyond int64_t's range compare out of bounds below.
    if (value->is_number_unsigned() && value->get<uint64_t>() > static_cast<uint64_t>(max))
        reject(name, "a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    const auto number = value->get<int64_t>();
    if (number < min || number > max)
        reject(name, "a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return number;
}

// A finite number greater than 0 and at most `max`.
inline std::optional<double> optionalPositive(const Json& request, std::string_view name,
                                              double max) {
    const Json* value = find(request, name);
    if (!value) return std::nullopt;
    if (!value->is_number()) reject(name, "a number");
    const auto number = value->get<double>();
    if (!std::isfinite(number) || number <= 0 || number > max)
        reject(name, "a number above 0 and at most " + std::to_string(static_cast<int64_t>(max)));
    return number;
}

// A finite number of at most `limit` either way.
inline std::optional<double> optionalCoordinate(const Json& request, std::string_view name,
                                                double limit) {
    const Json* value = find(request, name);
    if (!value) return std::nullopt;
    if (!value->is_number()) reject(name, "a number");
    const auto number = value->get<double>();
    if (!std::isfinite(number) || std::fabs(number) > limit) reject(name, "a number in range");
    return number;
}

// A count of bytes: a whole number from 0 to the largest 64-bit integer,
// written as an integer or as a number with an exponent.
inline std::optional<int64_t> optionalByteCount(const Json& request, std::string_view name) {
    const Json* value = find(request, name);
    if (!value) return std::nullopt;
    std::optional<int64_t> count;
    if (value->is_number_unsigned())
        count = rt::checkedInteger<int64_t>(value->get<uint64_t>());
    else if (value->is_number_integer())
        count = value->get<int64_t>();
    else if (value->is_number_float() && std::trunc(value->get<double>()) == value->get<double>())
        count = rt::checkedInteger<int64_t>(value->get<double>());
    if (!count || *count < 0) reject(name, "a whole number of bytes, 0 or more");
    return count;
}

inline std::optional<std::string> optionalString(const Json& request, std::string_view name) {
    const Json* value = find(request, name);
    if (!value) return std::nullopt;
    if (!value->is_string()) reject(name, "a string");
    return value->get<std::string>();
}

}  // namespace simfield

}  // namespace platform
