#pragma once
// The model of the keyboard-driven clipboard picker, and the paste
// keystroke sent into the application in front after a choice.
//
// Guarantees (main thread only): `results` is computed from the store's
// items on every read; a changed query selects the first row; `submit`
// with a selection outside the results does nothing.
#include <functional>
#include <string>
#include <vector>

#include "rt/Published.h"
#include "tools/ClipboardStore.h"

namespace platform {
class HotKeys;
}

namespace tools {

class ClipboardPickerModel {
public:
    explicit ClipboardPickerModel(ClipboardStore& clipboard) : clipboard_(clipboard) {}

    const rt::Published<std::string>& query() const { return query_; }
    const rt::Published<int>& selection() const { return selection_; }
    ClipboardStore& clipboard() const { return clipboard_; }

    void setQuery(std::string text);
    void setSelection(int index) { selection_ = index; }
    std::vector<ClipboardItem> results() const;
    void move(int delta);
    void submit();

    std::function<void(const ClipboardItem&)> choose = [](const ClipboardItem&) {};
    std::function<void()> close = [] {};

private:
    ClipboardStore& clipboard_;
    rt::Published<std::string> query_{std::string()};
    rt::Published<int> selection_{0};
};

struct Paster {
    // The paste combination on the layout's "v" key (9 when none types it).
    static void pasteIntoFrontApp(platform::HotKeys& hotKeys);
};

}  // namespace tools
