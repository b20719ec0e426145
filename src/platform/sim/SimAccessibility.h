#pragma once
// The accessibility interface of a simulated Mac: a tree of elements per
// process that tests build and change, and that the application reads and
// drives as it would another application's.
//
// - Trust: off until `setTrusted(true)`; `isProcessTrustedWithPrompt` counts
//   the prompts shown and grants nothing by itself (unless
//   `setGrantOnPrompt`, which grants on a later turn of the loop).
// - Processes: `addProcess(pid)` makes a process's application element
//   answer; an element of a process that is not there answers
//   `cannotComplete`, one that was removed `invalidUIElement`.
// - Attributes are stored per element. "AXChildren" is the element's
//   children, "AXParent" its parent, "AXWindows" (application elements) its
//   children whose role is "AXWindow"; the system-wide element's
//   "AXFocusedUIElement" is the element last focused (an "AXFocused" write
//   of true, or `setFocusedElement`). An attribute the element does not have
//   answers `attributeUnsupported`; writes need the attribute to be settable.
// - Actions: an element lists its action names in order; performing one it
//   does not list answers `actionUnsupported`; one with a handler runs it
//   and answers what it answers, else `success`. Writes and performed
//   actions are recorded in order.
// - Faults: any read, write or action of an element can be made to answer an
//   error (and then change nothing) until cleared.
// - Notifications ("AXWindowCreated" when `addWindow` adds a window, or any
//   posted with `post`) reach observers on a later turn of the loop.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

class SimAccessibility : public Accessibility {
public:
    // An element to add, with its subtree.
    struct Spec {
        std::string role;
        std::map<std::string, AXValue, std::less<>> attributes = {};
        std::vector<std::string> actions = {};
        // Attributes that can be written.
        std::set<std::string, std::less<>> settable = {};
        std::vector<Spec> children = {};
    };
    struct Write {
        AXElement element;
        std::string attribute;
        AXValue value;
        bool operator==(const Write&) const = default;
    };
    struct Performed {
        AXElement element;
        std::string action;
        bool operator==(const Performed&) const = default;
    };
    using ActionHandler = std::function<AXError()>;
    // Runs instead of storing the value; answers the write's result.
    using WriteHandler = std::function<AXError(const AXValue&)>;

    explicit SimAccessibility(rt::MainLoop& loop);
    ~SimAccessibility() override;

    // --- Trust
    void setTrusted(bool trusted) { trusted_ = trusted; }
    void setGrantOnPrompt(bool grant) { grantOnPrompt_ = grant; }
    int prompts() const { return prompts_; }

    // --- Tree
    AXElement addProcess(int pid);
    // Removes the process and every element of it.
    void removeProcess(int pid);
    // Adds the element (and its subtree) as the last child of `parent`, or at
    // `index` among its children.
    AXElement add(AXElement parent, const Spec& spec, std::optional<size_t> index = std::nullopt);
    // Adds a window to the process's application element and announces it
    // ("AXWindowCreated" on the application element).
    AXElement addWindow(int pid, const Spec& spec);
    // Removes the element and its subtree; their handles turn invalid.
    void remove(AXElement element);
    bool exists(AXElement element) const;
    std::vector<AXElement> childrenOf(AXElement element) const;
    // The first element in pre-order (the element itself included) for
    // which `match` holds.
    std::optional<AXElement> find(AXElement root,
                                  const std::function<bool(AXElement)>& match) const;
    // The stored value, ignoring faults and trust (for assertions).
    std::optional<AXValue> stored(AXElement element, std::string_view attribute) const;

    void setAttribute(AXElement element, std::string attribute, AXValue value);
    void removeAttribute(AXElement element, std::string_view attribute);
    void setSettable(AXElement element, std::string attribute, bool settable);
    void setActions(AXElement element, std::vector<std::string> actions);
    void onAction(AXElement element, std::string action, ActionHandler handler);
    void onWrite(AXElement element, std::string attribute, WriteHandler handler);
    void setFocusedElement(std::optional<AXElement> element);
    // Announces `notification` of `element` to the observers registered for
    // it (and, through the application element, for its process), with
    // `subject` as the element concerned.
    void post(AXElement element, std::string notification, AXElement subject);

    // --- Faults
    void failRead(AXElement element, std::string attribute, AXError error);
    void failWrite(AXElement element, std::string attribute, AXError error);
    void failAction(AXElement element, std::string action, AXError error);
    // Observers cannot be made (for any process) while set.
    void failObserverCreation(bool fail) { failObservers_ = fail; }
    void clearFaults();

    // --- Record
    const std::vector<Write>& writes() const { return writes_; }
    const std::vector<Performed>& performed() const { return performed_; }
    void clearRecord();
    int observerCount() const;

    // --- Accessibility
    bool isProcessTrusted() const override { return trusted_; }
    bool isProcessTrustedWithPrompt() override;
    AXElement applicationElement(int pid) override;
    AXElement systemWideElement() override { return systemWide_; }
    AXError copyAttributeValue(AXElement element, std::string_view attribute,
                               AXValue& value) const override;
    AXError isAttributeSettable(AXElement element, std::string_view attribute,
                                bool& settable) const override;
    AXError setAttributeValue(AXElement element, std::string_view attribute,
                              const AXValue& value) override;
    AXError copyActionNames(AXElement element, std::vector<std::string>& names) const override;
    AXError performAction(AXElement element, std::string_view action) override;
    AXError pid(AXElement element, int& pid) const override;
    AXError createObserver(int pid, std::unique_ptr<AXObserver>& observer) override;

    // "accessibility": sets the trust ({"trusted": true}).
    std::vector<SimControlEvent> controlEvents();

private:
    struct Node {
        int pid = 0;
        uint64_t parent = 0;
        bool alive = true;
        std::vector<uint64_t> children;
        std::map<std::string, AXValue, std::less<>> attributes;
        std::set<std::string, std::less<>> settable;
        std::vector<std::string> actions;
        std::map<std::string, ActionHandler, std::less<>> actionHandlers;
        std::map<std::string, WriteHandler, std::less<>> writeHandlers;
    };
    struct Registration {
        uint64_t element;
        std::string notification;
        AXObserver::Callback callback;
    };
    struct ObserverState {
        int pid = 0;
        bool alive = true;
        std::vector<Registration> registrations;
    };
    class Observer;
    enum class Op { read, write, action };

    const Node* live(AXElement element) const;
    Node* live(AXElement element);
    // The error a call on this element answers before anything else, if any.
    std::optional<AXError> gate(AXElement element) const;
    std::optional<AXError> fault(Op op, AXElement element, std::string_view name) const;
    uint64_t make(int pid, uint64_t parent, const Spec& spec);
    void erase(uint64_t id);
    std::string roleOf(uint64_t id) const;

    rt::MainLoop& loop_;
    bool trusted_ = false;
    bool grantOnPrompt_ = false;
    bool failObservers_ = false;
    int prompts_ = 0;
    uint64_t nextId_ = 1;
    AXElement systemWide_;
    std::optional<AXElement> focused_;
    std::map<uint64_t, Node> nodes_;
    // The application element of each process that was asked for or added.
    std::map<int, uint64_t> applications_;
    std::set<int> processes_;
    std::map<std::tuple<Op, uint64_t, std::string>, AXError, std::less<>> faults_;
    std::vector<Write> writes_;
    std::vector<Performed> performed_;
    std::vector<std::weak_ptr<ObserverState>> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
