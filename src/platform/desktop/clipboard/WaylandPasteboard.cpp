/*
 * Answers from one of three places: text written here, text another program copied, or the
 * toolkit. A copy signal stores the text in `copy_` with the toolkit's change count at that
 * moment; a successful `setString` stores it in `own_`; `text()` then decides whether either still
 * holds. At most one of the two is set by those steps, as storing one resets the other. Reads that
 * find neither go to the toolkit.
 */
#include "platform/desktop/clipboard/WaylandPasteboard.h"

#include <algorithm>

#include "platform/desktop/clipboard/ClipboardOffer.h"

namespace platform {

WaylandPasteboard::WaylandPasteboard(Pasteboard& toolkit, WaylandClipboard& clipboard)
    : toolkit_(toolkit), clipboard_(clipboard) {
    subscription_ = clipboard_.copied().sink([this](const WaylandClipboard::Copy& copy) {
        copy_ = copy;
        own_.reset();
        toolkitMark_ = toolkit_.changeCount();
        ++count_;
    });
}

const WaylandClipboard::Copy* WaylandPasteboard::text() const {
    if (own_ && clipboard_.ownsSelection()) return &*own_;
    // The mark is how a later toolkit change wins: with text stored at toolkit count 7, a count of
    // 8 makes this copy stale without anything having to clear it.
    if (copy_ && toolkit_.changeCount() == toolkitMark_) return &*copy_;
    return nullptr;
}

long WaylandPasteboard::changeCount() const {
    // Both parts only add up to a usable count if `count_` never goes down, so it is raised for
    // text set here and not reset when the contents are cleared.
    return toolkit_.changeCount() + count_;
}

long WaylandPasteboard::clearContents() {
    copy_.reset();
    own_.reset();
    toolkit_.clearContents();
    return changeCount();
}

bool WaylandPasteboard::setString(std::string_view text) {
    if (!clipboard_.setText(std::string(text))) return toolkit_.setString(text);
    own_ = WaylandClipboard::Copy{std::string(text), {}};
    copy_.reset();
    ++count_;
    return true;
}

std::optional<std::string> WaylandPasteboard::string() const {
    if (const auto* t = text()) return t->text;
    return toolkit_.string();
}

std::vector<std::string> WaylandPasteboard::types() const {
    const auto* t = text();
    if (!t) return toolkit_.types();
    std::vector<std::string> types{kPasteboardTypeString};
    for (const auto& type : t->types) {
        types.push_back(type);
        if (type == ClipboardOffer::passwordManagerHint) types.push_back(ClipboardOffer::concealedType);
    }
    return types;
}

std::vector<std::string> WaylandPasteboard::fileURLs() const {
    if (text()) return {};
    return toolkit_.fileURLs();
}

std::optional<std::string> WaylandPasteboard::pngData() const {
    if (text()) return std::nullopt;
    return toolkit_.pngData();
}

bool WaylandPasteboard::setFileURLs(const std::vector<std::string>& paths) {
    copy_.reset();
    own_.reset();
    return toolkit_.setFileURLs(paths);
}

bool WaylandPasteboard::setPNG(std::string_view png) {
    copy_.reset();
    own_.reset();
    return toolkit_.setPNG(png);
}

}  // namespace platform
