#pragma once
// The clipboard of a Wayland desktop: the toolkit's (through XWayland) for
// what X programs copy and for images and files, and the compositor's data
// control for the text every program copies, whatever has the focus.
//
// - A text another program copies raises the change count as it arrives
//   and is what the pasteboard holds until the toolkit reports a later
//   change; its offer's types are listed (a password manager's hint counts
//   as concealed, as on the toolkit's side).
// - Text written here becomes the seat's clipboard through data control
//   (every program pastes it, X ones through XWayland) and is answered from
//   here as long as the seat holds it: the toolkit is then never asked,
//   since it would ask XWayland, which would ask this application while
//   the toolkit waits on the main thread.
// - Files, images and emptying go through the toolkit; without data control
//   everything does.
// - Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/desktop/clipboard/WaylandClipboard.h"

namespace platform {

class WaylandPasteboard : public Pasteboard {
public:
    WaylandPasteboard(Pasteboard& toolkit, WaylandClipboard& clipboard);

    long changeCount() const override;
    long clearContents() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() const override;
    std::vector<std::string> types() const override;
    std::vector<std::string> fileURLs() const override;
    std::optional<std::string> pngData() const override;
    bool setFileURLs(const std::vector<std::string>& paths) override;
    bool setPNG(std::string_view png) override;

private:
    // The text answered here, when the toolkit is not the one to ask.
    const WaylandClipboard::Copy* text() const;

    Pasteboard& toolkit_;
    WaylandClipboard& clipboard_;
    long count_ = 0;
    // The toolkit's count when the text here was set.
    long toolkitMark_ = 0;
    std::optional<WaylandClipboard::Copy> copy_;
    std::optional<WaylandClipboard::Copy> own_;
    rt::Subscription subscription_;
};

}  // namespace platform
