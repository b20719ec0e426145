/*
 * Keeps the simulated element trees in one table of nodes keyed by id; a handle is only an id, and
 * an erased node stays in the table marked dead, so old handles still get a specific error.
 * Interface calls that take an element pass the gate first; reads, writes and actions then look
 * for a planted fault before they reach the node. The calls that build and change the tree skip
 * both and do nothing on a dead element. Notifications are queued on the loop, one task per
 * matching registration, and each task checks again that its observer is alive.
 */
#include "platform/sim/SimAccessibility.h"

#include <algorithm>

namespace platform {

class SimAccessibility::Observer : public AXObserver {
public:
    Observer(SimAccessibility& ax, std::shared_ptr<ObserverState> state)
        : ax_(ax), alive_(ax.alive_), state_(std::move(state)) {}
    // Tasks that post has already queued look at this flag before they call back.
    ~Observer() override { state_->alive = false; }

    AXError addNotification(AXElement element, std::string_view notification,
                            Callback callback) override {
        // The flag is shared with the simulation, whose destructor clears it, so this check has to
        // come before anything that touches ax_.
        if (!*alive_) return AXError::invalidUIElementObserver;
        if (auto error = ax_.gate(element)) return *error;
        for (const auto& registration : state_->registrations)
            if (registration.element == element.id && registration.notification == notification)
                return AXError::notificationAlreadyRegistered;
        // Registrations are only appended, never removed, which keeps the indices held by queued
        // tasks valid.
        state_->registrations.push_back(
            {element.id, std::string(notification), std::move(callback)});
        return AXError::success;
    }

private:
    SimAccessibility& ax_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<ObserverState> state_;
};

SimAccessibility::SimAccessibility(rt::MainLoop& loop) : loop_(loop) {
    // Ids start at 1, so 0 is free to mean "no parent" in a node and "no application" in post.
    systemWide_ = AXElement{nextId_++};
    nodes_[systemWide_.id] = Node{.attributes = {{"AXRole", std::string("AXSystemWide")}}};
}

SimAccessibility::~SimAccessibility() {
    *alive_ = false;
}

// Even with grant-on-prompt set, this call answers false; the trust arrives with a later task.
// Each call made while untrusted counts as one more prompt.
bool SimAccessibility::isProcessTrustedWithPrompt() {
    if (trusted_) return true;
    ++prompts_;
    if (grantOnPrompt_)
        loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            // An Observer can keep the flag alive after the simulation is gone, so the task needs
            // both the lock and the flag's value before it touches this object.
            if (auto a = alive.lock(); a && *a) trusted_ = true;
        });
    return false;
}

// Makes the element for an unknown pid too, but the gate answers cannotComplete for it until
// addProcess is called. The same pid keeps the same id from then on.
AXElement SimAccessibility::applicationElement(int pid) {
    auto it = applications_.find(pid);
    if (it != applications_.end()) return AXElement{it->second};
    uint64_t id = nextId_++;
    nodes_[id] = Node{.pid = pid, .attributes = {{"AXRole", std::string("AXApplication")}}};
    applications_[pid] = id;
    return AXElement{id};
}

AXElement SimAccessibility::addProcess(int pid) {
    AXElement app = applicationElement(pid);
    processes_.insert(pid);
    // The application node may have been marked dead by remove; its id is kept in applications_,
    // so this revives the old handle.
    nodes_[app.id].alive = true;
    return app;
}

// The application node itself stays alive in the table, so its handle answers cannotComplete,
// while handles below it answer invalidUIElement. Observers of the pid are switched off for good:
// adding the process again does not wake them.
void SimAccessibility::removeProcess(int pid) {
    auto it = applications_.find(pid);
    processes_.erase(pid);
    if (it == applications_.end()) return;
    Node& app = nodes_[it->second];
    for (uint64_t child : std::vector<uint64_t>(app.children)) erase(child);
    app.children.clear();
    for (auto& weak : observers_)
        if (auto state = weak.lock(); state && state->pid == pid) state->alive = false;
}

// Numbers the subtree in pre-order: with nextId_ at 5, a spec with two childless children becomes
// 5, then 6 and 7. The top node is not entered in its parent's child list; add does that, since it
// knows the position.
uint64_t SimAccessibility::make(int pid, uint64_t parent, const Spec& spec) {
    uint64_t id = nextId_++;
    Node node{.pid = pid,
              .parent = parent,
              .attributes = spec.attributes,
              .settable = spec.settable,
              .actions = spec.actions};
    // Set after the spec's attributes are copied, so the role wins over an "AXRole" among them.
    node.attributes["AXRole"] = spec.role;
    nodes_[id] = std::move(node);
    for (const auto& child : spec.children) {
        uint64_t childID = make(pid, id, child);
        nodes_[id].children.push_back(childID);
    }
    return id;
}

// With three children, index 1 makes the new element the second child, while index 3 or more
// appends it. A dead parent yields a default element and creates nothing.
AXElement SimAccessibility::add(AXElement parent, const Spec& spec, std::optional<size_t> index) {
    Node* owner = live(parent);
    if (!owner) return {};
    uint64_t id = make(owner->pid, parent.id, spec);
    owner = live(parent);
    auto at = index && *index < owner->children.size()
                  ? owner->children.begin() + static_cast<std::ptrdiff_t>(*index)
                  : owner->children.end();
    owner->children.insert(at, id);
    return AXElement{id};
}

AXElement SimAccessibility::addWindow(int pid, const Spec& spec) {
    AXElement app = addProcess(pid);
    AXElement window = add(app, spec);
    // Posted once the window is in the tree, so an observer can already read it and its parent.
    post(app, "AXWindowCreated", window);
    return window;
}

// Leaves the node in the table, because a missing id would make the gate answer illegalArgument
// instead of invalidUIElement. Clearing the handlers releases whatever they captured. The parent's
// child list is left to the caller.
void SimAccessibility::erase(uint64_t id) {
    auto it = nodes_.find(id);
    if (it == nodes_.end() || !it->second.alive) return;
    it->second.alive = false;
    for (uint64_t child : it->second.children) erase(child);
    it->second.actionHandlers.clear();
    it->second.writeHandlers.clear();
    if (focused_ && focused_->id == id) focused_.reset();
}

void SimAccessibility::remove(AXElement element) {
    Node* node = live(element);
    if (!node) return;
    // An application element has parent 0, an id no node has, so there is no list to trim.
    if (Node* parent = live(AXElement{node->parent})) std::erase(parent->children, element.id);
    erase(element.id);
}

bool SimAccessibility::exists(AXElement element) const {
    return live(element) != nullptr;
}

std::vector<AXElement> SimAccessibility::childrenOf(AXElement element) const {
    std::vector<AXElement> children;
    if (const Node* node = live(element))
        for (uint64_t child : node->children) children.push_back(AXElement{child});
    return children;
}

// Each step walks a copy of the child list and checks its root again, so a match that removes
// elements does not upset the search.
std::optional<AXElement> SimAccessibility::find(AXElement root,
                                                const std::function<bool(AXElement)>& match) const {
    if (!live(root)) return std::nullopt;
    if (match(root)) return root;
    for (AXElement child : childrenOf(root))
        if (auto found = find(child, match)) return found;
    return std::nullopt;
}

// Looks only in the node's own map. Values worked out on reading, such as "AXChildren", are not
// found unless they were set there, and an "AXFocused" write without a handler leaves no trace
// here.
std::optional<AXValue> SimAccessibility::stored(AXElement element,
                                                std::string_view attribute) const {
    const Node* node = live(element);
    if (!node) return std::nullopt;
    auto it = node->attributes.find(attribute);
    if (it == node->attributes.end()) return std::nullopt;
    return it->second;
}

// Ignores trust, settability and write handlers, and neither records nor announces anything.
// "AXChildren" and "AXParent" stored this way do not show in copyAttributeValue, which answers
// them from the tree.
void SimAccessibility::setAttribute(AXElement element, std::string attribute, AXValue value) {
    if (Node* node = live(element)) node->attributes[std::move(attribute)] = std::move(value);
}

void SimAccessibility::removeAttribute(AXElement element, std::string_view attribute) {
    if (Node* node = live(element))
        if (auto it = node->attributes.find(attribute); it != node->attributes.end())
            node->attributes.erase(it);
}

void SimAccessibility::setSettable(AXElement element, std::string attribute, bool settable) {
    Node* node = live(element);
    if (!node) return;
    if (settable)
        node->settable.insert(std::move(attribute));
    else
        node->settable.erase(attribute);
}

void SimAccessibility::setActions(AXElement element, std::vector<std::string> actions) {
    if (Node* node = live(element)) node->actions = std::move(actions);
}

// A handler alone does not offer the action: performAction first looks for the name in the
// element's action list. Likewise, a write handler runs only for a settable attribute.
void SimAccessibility::onAction(AXElement element, std::string action, ActionHandler handler) {
    if (Node* node = live(element)) node->actionHandlers[std::move(action)] = std::move(handler);
}

void SimAccessibility::onWrite(AXElement element, std::string attribute, WriteHandler handler) {
    if (Node* node = live(element)) node->writeHandlers[std::move(attribute)] = std::move(handler);
}

void SimAccessibility::setFocusedElement(std::optional<AXElement> element) {
    focused_ = element;
}

void SimAccessibility::post(AXElement element, std::string notification, AXElement subject) {
    const Node* node = live(element);
    if (!node) return;
    uint64_t application = applications_.count(node->pid) ? applications_.at(node->pid) : 0;
    for (auto& weak : observers_) {
        auto state = weak.lock();
        if (!state || !state->alive) continue;
        for (size_t i = 0; i < state->registrations.size(); ++i) {
            const auto& registration = state->registrations[i];
            if (registration.notification != notification) continue;
            // A registration matches on the element itself or on its application element, not on
            // ancestors in between. For element 7 inside window 5 of application 2, registrations
            // on 7 and 2 are called and one on 5 is not.
            if (registration.element != element.id && registration.element != application) continue;
            // The task holds the state weakly, so an observer destroyed before its turn is not
            // called.
            loop_.post([weakState = std::weak_ptr<ObserverState>(state), i, subject, notification] {
                auto live = weakState.lock();
                if (!live || !live->alive) return;
                // Copied because the callback may add a registration, which can move the vector's
                // storage while the callback runs.
                auto callback = live->registrations[i].callback;
                callback(subject, notification);
            });
        }
    }
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
}

void SimAccessibility::failRead(AXElement element, std::string attribute, AXError error) {
    faults_[{Op::read, element.id, std::move(attribute)}] = error;
}

void SimAccessibility::failWrite(AXElement element, std::string attribute, AXError error) {
    faults_[{Op::write, element.id, std::move(attribute)}] = error;
}

void SimAccessibility::failAction(AXElement element, std::string action, AXError error) {
    faults_[{Op::action, element.id, std::move(action)}] = error;
}

void SimAccessibility::clearFaults() {
    faults_.clear();
    failObservers_ = false;
}

void SimAccessibility::clearRecord() {
    writes_.clear();
    performed_.clear();
}

// Leaves out observers that were destroyed and those whose process was removed.
int SimAccessibility::observerCount() const {
    return static_cast<int>(std::count_if(observers_.begin(), observers_.end(), [](const auto& w) {
        auto state = w.lock();
        return state && state->alive;
    }));
}

const SimAccessibility::Node* SimAccessibility::live(AXElement element) const {
    auto it = nodes_.find(element.id);
    if (it == nodes_.end() || !it->second.alive) return nullptr;
    return &it->second;
}

SimAccessibility::Node* SimAccessibility::live(AXElement element) {
    return const_cast<Node*>(std::as_const(*this).live(element));
}

// The order decides which error wins: missing trust hides everything else, then comes an unknown
// id, then a missing process. The system-wide element belongs to no process and skips that test.
// When this answers none, live(element) is not null, and callers dereference it on that promise.
std::optional<AXError> SimAccessibility::gate(AXElement element) const {
    if (!trusted_) return AXError::apiDisabled;
    auto it = nodes_.find(element.id);
    if (it == nodes_.end()) return AXError::illegalArgument;
    if (element != systemWide_ && !processes_.count(it->second.pid))
        return it->second.parent == 0 ? AXError::cannotComplete : AXError::invalidUIElement;
    if (!it->second.alive) return AXError::invalidUIElement;
    return std::nullopt;
}

// A fault is keyed by operation, element and name, so a failing read of "AXTitle" leaves writes of
// it working. Looking a fault up does not use it up.
std::optional<AXError> SimAccessibility::fault(Op op, AXElement element,
                                               std::string_view name) const {
    auto it = faults_.find(std::make_tuple(op, element.id, std::string(name)));
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

std::string SimAccessibility::roleOf(uint64_t id) const {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return {};
    auto role = it->second.attributes.find("AXRole");
    if (role == it->second.attributes.end()) return {};
    // setAttribute can replace the role with a value that is not text; that counts as no role.
    auto* text = std::get_if<std::string>(&role->second);
    return text ? *text : std::string();
}

// Attributes derived from the tree or the focus are tried before the stored ones. On an error,
// value is left as it was.
AXError SimAccessibility::copyAttributeValue(AXElement element, std::string_view attribute,
                                             AXValue& value) const {
    if (auto error = gate(element)) return *error;
    if (auto error = fault(Op::read, element, attribute)) return *error;
    const Node& node = *live(element);
    if (element == systemWide_ && attribute == "AXFocusedUIElement") {
        // setFocusedElement accepts any handle, so a dead one is filtered out here.
        if (!focused_ || !live(*focused_)) return AXError::noValue;
        value = *focused_;
        return AXError::success;
    }
    if (attribute == "AXChildren") {
        value = childrenOf(element);
        return AXError::success;
    }
    if (attribute == "AXParent") {
        if (node.parent == 0) return AXError::noValue;
        value = AXElement{node.parent};
        return AXError::success;
    }
    if (attribute == "AXWindows" && node.parent == 0) {
        std::vector<AXElement> windows;
        for (uint64_t child : node.children)
            if (roleOf(child) == "AXWindow") windows.push_back(AXElement{child});
        value = std::move(windows);
        return AXError::success;
    }
    // A stored "AXFocused" takes precedence; without one, a settable element answers by comparing
    // itself with focused_, which is false when nothing has focus.
    if (attribute == "AXFocused" && !node.attributes.count(attribute) &&
        node.settable.count(attribute)) {
        value = focused_ == element;
        return AXError::success;
    }
    auto it = node.attributes.find(attribute);
    if (it == node.attributes.end()) return AXError::attributeUnsupported;
    value = it->second;
    return AXError::success;
}

AXError SimAccessibility::isAttributeSettable(AXElement element, std::string_view attribute,
                                              bool& settable) const {
    if (auto error = gate(element)) return *error;
    settable = live(element)->settable.count(attribute) > 0;
    return AXError::success;
}

AXError SimAccessibility::setAttributeValue(AXElement element, std::string_view attribute,
                                            const AXValue& value) {
    if (auto error = gate(element)) return *error;
    if (auto error = fault(Op::write, element, attribute)) return *error;
    Node* node = live(element);
    if (!node->settable.count(attribute)) return AXError::attributeUnsupported;
    // Recorded before the handler runs, so a write that the handler refuses still shows, while one
    // stopped by the gate, a fault or settability does not.
    writes_.push_back({element, std::string(attribute), value});
    if (auto handler = node->writeHandlers.find(attribute); handler != node->writeHandlers.end()) {
        // Copied because the handler may remove its own element, and erase clears the handler map.
        // The handler replaces the default entirely: for "AXFocused", focus moves only if it does
        // so itself.
        auto run = handler->second;
        return run(value);
    }
    // Focus is held once for the whole simulation, so focusing B after A makes A read false with
    // no write to A. Writing false to an element without focus changes nothing.
    if (attribute == "AXFocused") {
        if (auto* on = std::get_if<bool>(&value)) {
            if (*on)
                focused_ = element;
            else if (focused_ == element)
                focused_.reset();
        }
        return AXError::success;
    }
    node->attributes[std::string(attribute)] = value;
    return AXError::success;
}

AXError SimAccessibility::copyActionNames(AXElement element,
                                          std::vector<std::string>& names) const {
    if (auto error = gate(element)) return *error;
    names = live(element)->actions;
    return AXError::success;
}

AXError SimAccessibility::performAction(AXElement element, std::string_view action) {
    if (auto error = gate(element)) return *error;
    if (auto error = fault(Op::action, element, action)) return *error;
    Node* node = live(element);
    // An unlisted action is refused even if it has a handler, and it is not recorded.
    if (std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
        return AXError::actionUnsupported;
    performed_.push_back({element, std::string(action)});
    if (auto handler = node->actionHandlers.find(action); handler != node->actionHandlers.end()) {
        // Copied for the same reason as a write handler: the action, such as closing a window, may
        // remove this element.
        auto run = handler->second;
        return run();
    }
    return AXError::success;
}

AXError SimAccessibility::pid(AXElement element, int& pid) const {
    if (auto error = gate(element)) return *error;
    if (element == systemWide_) return AXError::illegalArgument;
    pid = live(element)->pid;
    return AXError::success;
}

// Trust is not checked here; an untrusted caller gets its error from addNotification. The Observer
// owns the state and observers_ only watches it, so destroying the Observer ends delivery.
AXError SimAccessibility::createObserver(int pid, std::unique_ptr<AXObserver>& observer) {
    if (failObservers_ || !processes_.count(pid)) return AXError::failure;
    auto state = std::make_shared<ObserverState>();
    state->pid = pid;
    observers_.push_back(state);
    observer = std::make_unique<Observer>(*this, state);
    return AXError::success;
}

std::vector<SimControlEvent> SimAccessibility::controlEvents() {
    // The handler keeps a plain pointer to this object, so the returned events must not be run
    // after it is destroyed.
    auto handler = [this](const nlohmann::json& request) -> nlohmann::json {
        setTrusted(simfield::requiredBool(request, "trusted"));
        return nullptr;
    };
    return {{"accessibility", "{\"trusted\":true}: grants or revokes the accessibility permission",
             handler}};
}

}  // namespace platform
