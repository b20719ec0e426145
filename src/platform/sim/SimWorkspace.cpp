/*
 * Simulates the workspace: installed and running applications, which one is frontmost, file icons
 * and a trash folder. Actions such as opening, recycling and activating are first recorded in
 * `calls_`, then carried out, so failed ones are recorded too. Opening or activating an
 * application ends in `setFrontmost`, which stores the pid and sends the activation. The pid is
 * looked up among the running applications when asked for.
 */
#include "platform/sim/SimWorkspace.h"

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

const char* actionName(SimWorkspace::Action action) {
    switch (action) {
        case SimWorkspace::Action::openURL:
            return "openURL";
        case SimWorkspace::Action::openFile:
            return "openFile";
        case SimWorkspace::Action::openApplication:
            return "openApplication";
        case SimWorkspace::Action::activateFileViewer:
            return "activateFileViewer";
        case SimWorkspace::Action::recycle:
            return "recycle";
        case SimWorkspace::Action::activate:
            return "activate";
    }
    // Reached only by a value outside the enumerators. A new action needs its own case, or it
    // prints as "?".
    return "?";
}

// "scheme:" as addresses begin: a letter, then letters, digits, "+", "-", ".".
bool hasScheme(std::string_view url) {
    size_t colon = url.find(':');
    // Also covers the empty string, which has no colon, so `url[0]` below always has a character
    // to read.
    if (colon == 0 || colon == std::string_view::npos) return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(url[0])) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

// Writes a call as, for example, activateFileViewer("/a", "/b"). Quotes inside an argument are not
// escaped.
std::ostream& operator<<(std::ostream& out, const SimWorkspace::Call& call) {
    out << actionName(call.action) << "(";
    for (size_t i = 0; i < call.arguments.size(); ++i)
        out << (i ? ", " : "") << '"' << call.arguments[i] << '"';
    return out << ")";
}

SimWorkspace::SimWorkspace(std::filesystem::path trashFolder) : trash_(std::move(trashFolder)) {}

void SimWorkspace::install(std::string bundleIdentifier, std::filesystem::path location,
                           std::string name) {
    installed_.push_back({std::move(bundleIdentifier), std::move(location), std::move(name)});
}

// Adds the application without making it frontmost or sending an activation. A pid of 0 asks for a
// fresh one.
int SimWorkspace::launch(RunningApplication application) {
    if (application.pid == 0) application.pid = nextPid_++;
    int pid = application.pid;
    running_.push_back(std::move(application));
    return pid;
}

void SimWorkspace::quit(int pid) {
    std::erase_if(running_, [pid](const RunningApplication& app) { return app.pid == pid; });
    // No other application takes its place and no activation is sent; there is simply no frontmost
    // one until the next `setFrontmost`.
    if (frontmost_ == pid) frontmost_.reset();
}

bool SimWorkspace::setFrontmost(std::optional<int> pid) {
    if (!pid) {
        frontmost_.reset();
        return true;
    }
    auto app = runningApplication(*pid);
    // An unknown pid leaves the current frontmost application in place and sends nothing.
    if (!app) return false;
    // Stored before the send, so a listener that asks for the frontmost application gets the new
    // one.
    frontmost_ = pid;
    activations_.send(*app);
    return true;
}

void SimWorkspace::setIcon(const std::filesystem::path& file, std::filesystem::path imageFile) {
    // The key is the path's text, so `iconForFile` finds it only when asked with the same
    // spelling.
    icons_[file.string()] = std::move(imageFile);
}

bool SimWorkspace::openURL(std::string_view url) {
    calls_.push_back({Action::openURL, {std::string(url)}});
    return hasScheme(url);
}

bool SimWorkspace::openFile(const std::filesystem::path& file) {
    calls_.push_back({Action::openFile, {file.string()}});
    std::error_code ec;
    // With the error code, a path that can't be examined counts as missing instead of throwing.
    if (!std::filesystem::exists(file, ec)) return false;
    // Handlers are keyed by extension with its dot, such as ".txt". A file without a handler still
    // counts as opened.
    if (auto handler = fileHandlers_.find(file.extension().string()); handler != fileHandlers_.end())
        handler->second(file);
    return true;
}

std::optional<std::filesystem::path> SimWorkspace::urlForApplication(
    std::string_view bundleIdentifier) const {
    // If an identifier was installed twice, the location installed first is answered.
    for (const auto& app : installed_)
        if (app.bundleIdentifier == bundleIdentifier) return app.location;
    return std::nullopt;
}

bool SimWorkspace::openApplication(const std::filesystem::path& application) {
    calls_.push_back({Action::openApplication, {application.string()}});
    auto installed = std::find_if(installed_.begin(), installed_.end(), [&](const Installed& app) {
        return app.location == application;
    });
    if (installed == installed_.end()) return false;
    auto running =
        std::find_if(running_.begin(), running_.end(), [&](const RunningApplication& app) {
            return app.bundleIdentifier == installed->bundleIdentifier;
        });
    // A running application is reused, matched by bundle identifier, so opening it twice keeps one
    // pid. Otherwise it is launched with pid 0, which gets a fresh one.
    int pid = running != running_.end()
                  ? running->pid
                  : launch({0, installed->bundleIdentifier, installed->name, installed->location});
    // Uses `setFrontmost` and not `activate`, so the record holds one openApplication call and no
    // extra activate call.
    setFrontmost(pid);
    return true;
}

void SimWorkspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
    Call call{Action::activateFileViewer, {}};
    for (const auto& file : files) call.arguments.push_back(file.string());
    calls_.push_back(std::move(call));
}

// Moves the item into the trash folder and answers its new path, or nothing if it couldn't be
// moved. `symlink_status` looks at a link itself, so a link whose target is gone can still be
// recycled. A path ending in a slash has no filename and is refused.
std::optional<std::filesystem::path> SimWorkspace::recycle(const std::filesystem::path& item) {
    calls_.push_back({Action::recycle, {item.string()}});
    std::error_code ec;
    if (trash_.empty() || !item.has_filename() ||
        !std::filesystem::exists(std::filesystem::symlink_status(item, ec)))
        return std::nullopt;
    std::filesystem::create_directories(trash_, ec);
    auto target = trash_ / item.filename();
    // Finds a free name, since a rename may replace an existing file. With "a.txt" already in the
    // trash the next becomes "a 2.txt", then "a 3.txt".
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
        target =
            trash_ / (item.stem().string() + " " + std::to_string(n) + item.extension().string());
    // Also catches a trash folder that couldn't be created: the earlier error is overwritten, but
    // the move then fails.
    std::filesystem::rename(item, target, ec);
    if (ec) return std::nullopt;
    return target;
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const {
    if (!frontmost_) return std::nullopt;
    return runningApplication(*frontmost_);
}

bool SimWorkspace::activate(int pid) {
    calls_.push_back({Action::activate, {std::to_string(pid)}});
    return setFrontmost(pid);
}

Icon SimWorkspace::iconForFile(const std::filesystem::path& file) const {
    auto it = icons_.find(file.string());
    if (it != icons_.end()) return Icon{file.string(), it->second};
    // An icon set with `setIcon` wins over the type icons; with neither, the image path is empty.
    return Icon{file.string(), typeIcons_ ? typeIcons_->iconFile(file) : std::filesystem::path()};
}

}  // namespace platform
