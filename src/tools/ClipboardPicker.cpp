/*
 * Filters the store's history by the current query on demand and hands the chosen entry to
 * `choose`.
 */
#include "tools/ClipboardPicker.h"

#include <algorithm>

#include "platform/HotKeys.h"
#include "tools/GlobalHotKey.h"

namespace tools {

void ClipboardPickerModel::setQuery(std::string text) {
    const bool changed = text != *query_;
    query_ = std::move(text);
    // Setting the same text again keeps the selected row.
    if (changed) selection_ = 0;
}

std::vector<ClipboardItem> ClipboardPickerModel::results() const {
    return filterClipboard(*clipboard_.items(), *query_);
}

void ClipboardPickerModel::move(int delta) {
    const int count = static_cast<int>(results().size());
    if (count == 0) return;
    // The selection stops at both ends: with 3 rows, moving by 1 from row 2 stays at 2.
    selection_ = std::clamp(*selection_ + delta, 0, count - 1);
}

void ClipboardPickerModel::submit() {
    const auto r = results();
    const int i = *selection_;
    if (i < 0 || i >= static_cast<int>(r.size())) return;
    choose(r[static_cast<size_t>(i)]);
}

void Paster::pasteIntoFrontApp(platform::HotKeys& hotKeys) {
    hotKeys.postPasteKeystroke(KeyboardLayout::keyCode(hotKeys, U'v', kVKeyFallback));
}

}  // namespace tools
