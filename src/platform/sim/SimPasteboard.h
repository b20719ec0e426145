#pragma once
// A pasteboard held in memory. Tests read what was written and may make it
// refuse writes.
#include "platform/Pasteboard.h"

namespace platform {

class SimPasteboard : public Pasteboard {
public:
    long changeCount() const override { return changeCount_; }
    long clearContents() override {
        text_.reset();
        return ++changeCount_;
    }
    bool setString(std::string_view text) override {
        if (refusing_) return false;
        text_ = std::string(text);
        ++changeCount_;
        return true;
    }
    std::optional<std::string> string() const override { return text_; }

    void setRefusing(bool refusing) { refusing_ = refusing; }

private:
    long changeCount_ = 0;
    std::optional<std::string> text_;
    bool refusing_ = false;
};

}  // namespace platform
