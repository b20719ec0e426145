#pragma once
// The desktop's clipboard through Qt (the running application).
//
// - The change count rises with every change Qt reports of the clipboard,
//   ours included.
// - Types: text, file URLs and images under the platform's identifiers;
//   every MIME format is listed as well, so markers other applications set
//   (a password manager's hint, or the marker types themselves) are seen.
//   The desktop's password-manager hint counts as concealed content.
// - File lists travel as a URI list, where line feeds in a path are
//   percent-encoded, so every path comes back whole.
// - Needs a QGuiApplication.
#include <memory>

#include "platform/Pasteboard.h"

namespace platform {

class QtPasteboard : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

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
    struct Counter;
    std::unique_ptr<Counter> counter_;
};

}  // namespace platform
