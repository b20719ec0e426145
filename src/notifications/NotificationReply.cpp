/*
 * Answers a notification banner of another process through accessibility calls, with the tree walk
 * and label matching this needs. A reply runs in order: begin() performs the banner's reply
 * action, send() writes into the field and triggers sending, and cancel() closes the area instead.
 * Nothing is kept between calls, so field and button are searched afresh each time. Labels are
 * compared in cleaned, lower-case form, in Turkish and English.
 */
#include "notifications/NotificationReply.h"

#include <algorithm>
#include <array>
#include <optional>

#include "rt/Text.h"

namespace notifications {

using platform::AXElement;
using platform::AXError;

namespace NotificationReply {

namespace {

constexpr std::array<char32_t, 12> invisible = {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                                0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF};

// Written in the form normalizedAction() returns; an entry with a capital letter would never
// match.
const std::vector<std::string> replyNames = {"yanıtla", "cevapla", "yanıt ver", "reply", "respond"};

}  // namespace

// A false from the visitor skips only that element's children; its siblings are still visited. A
// visitor that wants to end the walk must keep answering false, as those in textArea() and send()
// do.
void walk(const platform::Accessibility& ax, AXElement element, int depth,
          const std::function<bool(AXElement)>& visit) {
    if (depth > 11) return;
    if (!visit(element)) return;
    for (AXElement child : children(ax, element)) walk(ax, child, depth + 1, visit);
}

std::vector<AXElement> children(const platform::Accessibility& ax, AXElement element) {
    return ax.elements(element, "AXChildren").value_or(std::vector<AXElement>{});
}

std::vector<std::string> actions(const platform::Accessibility& ax, AXElement element) {
    std::vector<std::string> names;
    if (ax.copyActionNames(element, names) != AXError::success) return {};
    return names;
}

std::string clean(std::string_view text) {
    // Decoded to code points first, because each of these marks takes three bytes in UTF-8 and
    // must be removed whole.
    std::u32string scalars = rt::utf8ToUtf32(text);
    std::erase_if(scalars, [](char32_t c) {
        return std::find(invisible.begin(), invisible.end(), c) != invisible.end();
    });
    return rt::utf32ToUtf8(scalars);
}

// Example: "Name:Reply", a line break and further lines give "reply". A name without a line break
// is used in full, since substr() accepts npos as its length.
std::string normalizedAction(std::string_view name) {
    std::string first(name.substr(0, name.find('\n')));
    for (size_t at; (at = first.find("Name:")) != std::string::npos;) first.erase(at, 5);
    return rt::lowercased(clean(first));
}

bool isReplyAction(std::string_view name) {
    std::string normalized = normalizedAction(name);
    return std::find(replyNames.begin(), replyNames.end(), normalized) != replyNames.end();
}

}  // namespace NotificationReply

namespace NotificationReplier {

namespace {

// The first of the element's actions whose normalised name is one of
// `names`, as reported.
std::optional<std::string> firstAction(const platform::Accessibility& ax, AXElement element,
                                       std::initializer_list<std::string_view> names) {
    for (const auto& action : NotificationReply::actions(ax, element)) {
        std::string normalized = NotificationReply::normalizedAction(action);
        // The match is made on the normalised name, but the reported one is returned, since that
        // is the name to perform.
        if (std::find(names.begin(), names.end(), normalized) != names.end()) return action;
    }
    return std::nullopt;
}

bool isSendLabel(const std::string& label) {
    return label == "gönder" || label == "send";
}

}  // namespace

std::optional<AXElement> textArea(const platform::Accessibility& ax, AXElement banner) {
    std::optional<AXElement> found;
    NotificationReply::walk(ax, banner, 0, [&](AXElement element) {
        if (found) return false;
        auto role = ax.string(element, "AXRole");
        if (role == "AXTextArea" || role == "AXTextField") {
            found = element;
            return false;
        }
        return true;
    });
    return found;
}

bool begin(platform::Accessibility& ax, AXElement banner) {
    // A banner whose role cannot be read is taken as gone.
    if (!ax.string(banner, "AXRole")) return false;
    for (const auto& action : NotificationReply::actions(ax, banner)) {
        if (!NotificationReply::isReplyAction(action)) continue;
        // A refused reply action leaves the banner without its field; the
        // island must not offer a form that can never send.
        return ax.performAction(banner, action) == AXError::success;
    }
    return false;
}

bool send(platform::Accessibility& ax, AXElement banner, const std::string& text) {
    auto field = textArea(ax, banner);
    if (!field) return false;
    // The result of focusing is not checked; whether the text can be written decides.
    ax.setAttributeValue(*field, "AXFocused", true);
    // Pressing send over a field that did not take the text would send
    // nothing (or an older draft) while the island reported success.
    if (ax.setAttributeValue(*field, "AXValue", text) != AXError::success) return false;
    // A field that cannot be read back is let through; only a value that reads back different
    // stops the send.
    if (auto written = ax.string(*field, "AXValue"); written && *written != text) return false;

    std::optional<AXElement> button;
    NotificationReply::walk(ax, banner, 0, [&](AXElement element) {
        if (button) return false;
        if (ax.string(element, "AXRole") != "AXButton") return true;
        auto label = ax.string(element, "AXDescription");
        if (!label) label = ax.string(element, "AXTitle");
        if (label && isSendLabel(rt::lowercased(NotificationReply::clean(*label)))) {
            button = element;
            return false;
        }
        return true;
    });
    // A button that was found settles the result. The banner's own send action is not tried after
    // a failed press, so a press that worked but reported an error does not send twice.
    if (button) return ax.performAction(*button, "AXPress") == AXError::success;
    if (auto action = firstAction(ax, banner, {"gönder", "send"}))
        return ax.performAction(banner, *action) == AXError::success;
    return false;
}

// A banner without such an action is left as it is, and the caller learns nothing of the outcome.
void cancel(platform::Accessibility& ax, AXElement banner) {
    if (auto action = firstAction(ax, banner, {"ayrıntıları gizle", "hide details"}))
        ax.performAction(banner, *action);
}

}  // namespace NotificationReplier

}  // namespace notifications
