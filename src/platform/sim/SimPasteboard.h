#pragma once
// A pasteboard held in memory. Tests put content of other applications on it
// (`setContents`), read what was written and may make it refuse writes.
#include <algorithm>

#include "platform/Pasteboard.h"

namespace platform {

class SimPasteboard : public Pasteboard {
public:
    // Everything one copy puts on the pasteboard at once.
    struct Contents {
        std::optional<std::string> text;
        std::vector<std::string> files;
        std::optional<std::string> png;
        std::optional<std::string> tiff;       // offered as a type only
        std::vector<std::string> markerTypes;  // further type identifiers
    };

    long changeCount() const override { return changeCount_; }
    long clearContents() override {
        contents_ = {};
        return ++changeCount_;
    }
    bool setString(std::string_view text) override {
        if (refusing_) return false;
        contents_.text = std::string(text);
        ++changeCount_;
        return true;
    }
    std::optional<std::string> string() const override { return contents_.text; }

    std::vector<std::string> types() const override {
        std::vector<std::string> t = contents_.markerTypes;
        if (contents_.text) t.push_back(kPasteboardTypeString);
        if (!contents_.files.empty()) t.push_back(kPasteboardTypeFileURL);
        if (contents_.png) t.push_back(kPasteboardTypePNG);
        if (contents_.tiff) t.push_back(kPasteboardTypeTIFF);
        return t;
    }
    std::vector<std::string> fileURLs() const override { return contents_.files; }
    std::optional<std::string> pngData() const override { return contents_.png; }
    bool setFileURLs(const std::vector<std::string>& paths) override {
        if (refusing_) return false;
        contents_.files = paths;
        ++changeCount_;
        return true;
    }
    bool setPNG(std::string_view png) override {
        if (refusing_) return false;
        contents_.png = std::string(png);
        ++changeCount_;
        return true;
    }

    // Another application's copy: replaces the contents in one change.
    void setContents(Contents contents) {
        contents_ = std::move(contents);
        ++changeCount_;
    }
    const Contents& contents() const { return contents_; }
    void setRefusing(bool refusing) { refusing_ = refusing; }

private:
    long changeCount_ = 0;
    Contents contents_;
    bool refusing_ = false;
};

}  // namespace platform
