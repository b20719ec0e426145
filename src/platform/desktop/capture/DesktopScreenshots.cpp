/*
 * Fills in what screenshot tools leave unsaid, by wrapping two backends. The attribute wrapper
 * reports a capture mark for files whose folder or name gives them away, and the defaults wrapper
 * supplies a save folder when none is stored. Both ask the inner backend first and step in only
 * when it has no value, for one particular attribute or key. Nothing made up here is ever written
 * back.
 */
#include "platform/desktop/capture/DesktopScreenshots.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "rt/Text.h"

namespace platform {

namespace {

constexpr const char* kScreenshotsFolder = "Screenshots";

// Only the text after the last dot counts, in either case: "a.b.PNG" gives "png" and passes, while
// a name without a dot fails.
bool isImageName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const auto ext = rt::lowercased(std::string(name.substr(dot + 1)), "en");
    return ext == "png" || ext == "jpg" || ext == "jpeg";
}

// Compiled once, on the first call, and shared from then on; a pattern that does not compile is
// left out.
const std::vector<rt::Regex>& toolNames() {
    static const std::vector<rt::Regex> list = [] {
        std::vector<rt::Regex> out;
        for (const char* pattern : {
                 // GNOME: gnome-screenshot ("from", colons in old versions)
                 // and the Shell's own ("From"); a suffix tells twins apart.
                 R"(Screenshot [Ff]rom \d{4}-\d{2}-\d{2} \d{2}[-:]\d{2}[-:]\d{2}.*\.(png|jpe?g))",
                 // KDE Spectacle.
                 R"(Screenshot_\d{8}_\d{6}.*\.(png|jpe?g))",
                 // Xfce.
                 R"(Screenshot_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}.*\.(png|jpe?g))",
                 // flameshot: its default date pattern, and names it is given.
                 R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}(-\d{2})?(_\d+)?\.(png|jpe?g))",
                 R"([Ff]lameshot[-_ ].*\.(png|jpe?g))",
             }) {
            if (auto regex = rt::Regex::compile(pattern)) out.push_back(std::move(*regex));
        }
        return out;
    }();
    return list;
}

}  // namespace

bool DesktopScreenshots::isToolName(std::string_view name) {
    // Anything that cannot be a single file name is turned away before a regex runs.
    if (name.empty() || name.size() > 255 || name.find('/') != std::string_view::npos)
        return false;
    for (const auto& regex : toolNames())
        if (regex.wholeMatch(name)) return true;
    return false;
}

std::filesystem::path DesktopScreenshots::saveFolder(const std::filesystem::path& pictures) {
    std::error_code ec;
    const auto shots = pictures / kScreenshotsFolder;
    // With `ec` a missing or unreadable folder does not throw, it just falls back to `pictures`.
    if (std::filesystem::is_directory(shots, ec)) return shots;
    return pictures;
}

ScreenshotToolAttributes::ScreenshotToolAttributes(ExtendedAttributes& inner,
                                                   std::filesystem::path pictures, Clock clock)
    : inner_(inner),
      screenshots_((pictures / kScreenshotsFolder).lexically_normal()),
      clock_(std::move(clock)) {}

std::optional<size_t> ScreenshotToolAttributes::size(const std::filesystem::path& file,
                                                     std::string_view name) const {
    auto own = inner_.size(file, name);
    // An attribute really present wins, whatever its size.
    if (own || name != DesktopScreenshots::captureAttribute) return own;
    const auto filename = file.filename().string();
    // Compared as text, both sides normalized: symlinks are not resolved, and files in subfolders
    // do not count as inside.
    const bool inToolFolder = file.parent_path().lexically_normal() == screenshots_;
    if (!(inToolFolder ? isImageName(filename) : DesktopScreenshots::isToolName(filename)))
        return std::nullopt;
    struct stat st {};
    // `lstat` does not follow links, so a symlink to a screenshot gets no mark.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::nullopt;
    const auto modified = rt::WallTime(std::chrono::duration_cast<rt::WallTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // Written at 10.900 s and asked at 11.100 s, the file is 200 ms old and still unmarked; from
    // 11.150 s on it is marked. A modification time in the future also counts as unsettled.
    if (clock_() - modified < settle) return std::nullopt;
    return size_t(1);
}

class ScreenshotToolDefaults::ToolStore : public DefaultsStore {
public:
    ToolStore(DefaultsStore& inner, std::filesystem::path pictures)
        : inner_(inner), pictures_(std::move(pictures)) {}
    const std::string& domain() const override { return inner_.domain(); }
    std::optional<DefaultsValue> object(std::string_view key) const override {
        auto value = inner_.object(key);
        // The folder is looked up on each read, so a "Screenshots" folder made later is picked up
        // without a restart.
        if (value || key != "location" || pictures_.empty()) return value;
        return DefaultsValue(DesktopScreenshots::saveFolder(pictures_).string());
    }
    void set(std::string_view key, DefaultsValue value) override {
        inner_.set(key, std::move(value));
    }
    void remove(std::string_view key) override { inner_.remove(key); }

private:
    DefaultsStore& inner_;
    std::filesystem::path pictures_;
};

ScreenshotToolDefaults::ScreenshotToolDefaults(Defaults& inner, std::filesystem::path pictures)
    : inner_(inner), pictures_(std::move(pictures)) {}

// Defined here because destroying `tool_` needs the complete ToolStore.
ScreenshotToolDefaults::~ScreenshotToolDefaults() = default;

DefaultsStore* ScreenshotToolDefaults::suite(std::string_view name) {
    DefaultsStore* store = inner_.suite(name);
    if (!store || name != DesktopScreenshots::toolDomain) return store;
    // Guards the one-time creation of `tool_`. The wrapper keeps a reference to the store found
    // first, which must outlive it, and callers get a pointer this object owns.
    std::lock_guard lock(mutex_);
    if (!tool_) tool_ = std::make_unique<ToolStore>(*store, pictures_);
    return tool_.get();
}

}  // namespace platform
