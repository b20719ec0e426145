#pragma once
// The accessibility interface: whether this process may read and drive other
// applications, and the element trees those applications expose (roles,
// attributes, children, actions, settable values, window frames), with
// observers for the notifications they post (such as a window created).
//
// Guarantees:
// - Every call answers an `AXError`; `success` is the only result on which an
//   out value was written. A failed read leaves the out value untouched.
// - Elements are plain handles: two handles compare equal exactly when they
//   refer to the same element. A handle of an element that has gone away
//   stays comparable, and every call on it answers `invalidUIElement`.
// - Without trust, every call on an element answers `apiDisabled`.
// - Observers deliver on the main thread on a later turn of the main loop,
//   never inside the call that caused the notification; nothing arrives
//   after the observer is destroyed.
// - Main thread only; every call is synchronous and may wait for the other
//   process to answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rt/Geometry.h"

namespace platform {

// The interface's error codes, with their system values (reports print them
// in decimal).
enum class AXError : int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
};

inline int32_t code(AXError error) {
    return static_cast<int32_t>(error);
}

struct AXElement {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const AXElement&, const AXElement&) = default;
    friend std::ostream& operator<<(std::ostream& out, const AXElement& element) {
        return out << "AXElement#" << element.id;
    }
};

// An attribute's value: a text, a Boolean, a number, a point ("AXPosition"),
// a size ("AXSize"), one element ("AXFocusedUIElement") or a list of them
// ("AXChildren", "AXWindows").
using AXValue =
    std::variant<std::string, bool, double, rt::Point, rt::Size, AXElement, std::vector<AXElement>>;

// A registration of one process's notifications; destroying it ends them.
class AXObserver {
public:
    using Callback = std::function<void(AXElement element, const std::string& notification)>;
    virtual ~AXObserver() = default;
    // Calls `callback` with the element concerned (for "AXWindowCreated", the
    // new window) each time `element` posts `notification`.
    virtual AXError addNotification(AXElement element, std::string_view notification,
                                    Callback callback) = 0;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether the system has the interface at all. Where it has none (a
    // Linux desktop) there is no permission to ask for: sending keystrokes
    // needs none, and what reads other programs' elements is unavailable.
    virtual bool available() const { return true; }
    // Whether the user allows this process to use the interface.
    virtual bool isProcessTrusted() const = 0;
    // The same answer; when untrusted, the system also asks the user (once
    // per call, the answer arriving later through `isProcessTrusted`).
    virtual bool isProcessTrustedWithPrompt() = 0;

    // The element of a running application, whether or not it exists.
    virtual AXElement applicationElement(int pid) = 0;
    // The element that stands for the whole system ("AXFocusedUIElement").
    virtual AXElement systemWideElement() = 0;

    virtual AXError copyAttributeValue(AXElement element, std::string_view attribute,
                                       AXValue& value) const = 0;
    virtual AXError isAttributeSettable(AXElement element, std::string_view attribute,
                                        bool& settable) const = 0;
    virtual AXError setAttributeValue(AXElement element, std::string_view attribute,
                                      const AXValue& value) = 0;
    virtual AXError copyActionNames(AXElement element, std::vector<std::string>& names) const = 0;
    virtual AXError performAction(AXElement element, std::string_view action) = 0;
    // The process that owns the element.
    virtual AXError pid(AXElement element, int& pid) const = 0;

    // An observer of the process's notifications, or `failure` when the
    // process does not run.
    virtual AXError createObserver(int pid, std::unique_ptr<AXObserver>& observer) = 0;

    // Typed reads: the value when it reads and has that type, else none.
    std::optional<std::string> string(AXElement element, std::string_view attribute) const;
    std::optional<bool> boolean(AXElement element, std::string_view attribute) const;
    std::optional<rt::Point> point(AXElement element, std::string_view attribute) const;
    std::optional<rt::Size> size(AXElement element, std::string_view attribute) const;
    std::optional<AXElement> element(AXElement element, std::string_view attribute) const;
    std::optional<std::vector<AXElement>> elements(AXElement element,
                                                   std::string_view attribute) const;
};

}  // namespace platform
