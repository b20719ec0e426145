#pragma once
// Reading the system notification process's windows through the
// accessibility interface, and answering one of its banners in place.
//
// `NotificationReply` holds the small helpers every notification feature
// reads banners with: a walk bounded to twelve levels, children and action
// names of an element, the cleaning of texts read from a banner and the
// recognition of a banner's reply action. `NotificationReplier` drives one
// banner's inline reply for the island's reply session: open the field,
// type and send, or close it again.
//
// Both are stateless; every failed read counts as an absent value. Main
// thread only: each call waits for the other process to answer.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"

namespace notifications {

namespace NotificationReply {

// Visits `element` and, while the visitor answers true, its children,
// pre-order, down to depth 11 (twelve levels from depth 0).
void walk(const platform::Accessibility& ax, platform::AXElement element, int depth,
          const std::function<bool(platform::AXElement)>& visit);
std::vector<platform::AXElement> children(const platform::Accessibility& ax,
                                          platform::AXElement element);
std::vector<std::string> actions(const platform::Accessibility& ax, platform::AXElement element);
// Without the direction marks and embeddings, overrides, isolates and the
// zero-width no-break space that banner texts carry.
std::string clean(std::string_view text);
// An action name's first line, without "Name:", cleaned and lower-cased by
// the locale-independent rules.
std::string normalizedAction(std::string_view name);
bool isReplyAction(std::string_view name);

}  // namespace NotificationReply

namespace NotificationReplier {

// The banner's reply field: the first text area or text field below it.
std::optional<platform::AXElement> textArea(const platform::Accessibility& ax,
                                            platform::AXElement banner);
// Performs the banner's reply action; false when the banner is gone, has no
// reply action, or the action failed.
bool begin(platform::Accessibility& ax, platform::AXElement banner);
// Writes `text` into the reply field and sends it; false when the field is
// missing, the text could not be written, or there is no way to send or the
// send failed.
bool send(platform::Accessibility& ax, platform::AXElement banner, const std::string& text);
// Closes the banner's reply area when it offers that.
void cancel(platform::Accessibility& ax, platform::AXElement banner);

}  // namespace NotificationReplier

}  // namespace notifications
