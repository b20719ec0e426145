/*
 * Finds a picture for a file, or for the application itself, by testing paths on disk. A file is
 * first reduced to a MIME type name, the type gives icon names from specific to generic, and each
 * name is tried under the theme roots until a regular file turns up. The answer, even an empty
 * one, is kept per type for the object's life, so a theme installed later changes nothing for a
 * type already asked for.
 */
#include "platform/FileTypeIcons.h"

#include "platform/Bundle.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <cstdlib>
#include <optional>
#include <system_error>

namespace platform {
namespace {

const char* const kThemes[] = {"Adwaita", "hicolor"};
const char* const kSizes[] = {"64x64", "96x96", "128x128", "256x256", "48x48", "32x32"};
const char* const kContexts[] = {"mimetypes", "places", "legacy"};

// Names come back in the order they are to be tried. Folders skip the MIME database, and a type it
// does not know is left with the generic name alone.
std::vector<std::string> iconNames(const std::string& type) {
    if (type == "inode/directory") return {"folder", "inode-directory"};
    const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
    std::vector<std::string> names;
    if (mime.isValid()) {
        names.push_back(mime.iconName().toStdString());
        names.push_back(mime.genericIconName().toStdString());
    }
    names.push_back("application-x-generic");
    return names;
}

}  // namespace

std::vector<std::filesystem::path> FileTypeIcons::themeRoots() {
    std::vector<std::filesystem::path> roots;
    auto absolute = [](const char* value) -> std::optional<std::filesystem::path> {
        if (!value || !*value) return std::nullopt;
        std::filesystem::path p(value);
        if (!p.is_absolute()) return std::nullopt;
        return p;
    };
    const auto home = absolute(std::getenv("HOME"));
    // A relative value counts as unset, so XDG_DATA_HOME=data falls back to the folder under HOME.
    if (auto dataHome = absolute(std::getenv("XDG_DATA_HOME")))
        roots.push_back(*dataHome / "icons");
    else if (home)
        roots.push_back(*home / ".local/share/icons");
    if (home) roots.push_back(*home / ".icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // An empty or relative entry adds no root: "/a::/b" gives /a/icons and /b/icons. At the last
    // entry min turns npos into the list's length, so the next start lies past the end and the
    // loop stops.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (auto dir = absolute(list.substr(start, end - start).c_str())) roots.push_back(*dir / "icons");
        start = end + 1;
    }
    return roots;
}

FileTypeIcons::FileTypeIcons(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

std::string FileTypeIcons::typeName(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return "inode/directory";
    return QMimeDatabase()
        .mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension)
        .name()
        .toStdString();
}

// The icon name is the outermost loop, so a type's own icon in the last root beats a generic one
// in the first. One name costs up to 2 x 6 x 3 = 36 file checks per root.
std::filesystem::path FileTypeIcons::lookUp(const std::string& type) const {
    for (const std::string& name : iconNames(type)) {
        for (const auto& root : roots_) {
            for (const char* theme : kThemes) {
                for (const char* size : kSizes) {
                    for (const char* context : kContexts) {
                        std::error_code ec;
                        auto candidate = root / theme / size / context / (name + ".png");
                        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
                    }
                }
            }
        }
    }
    return {};
}

std::filesystem::path FileTypeIcons::iconFile(const std::filesystem::path& file) const {
    const std::string type = typeName(file);
    // Held through the lookup, so two threads asking for the same new type search the disk once.
    std::lock_guard lock(mutex_);
    auto it = kept_.find(type);
    if (it == kept_.end()) it = kept_.emplace(type, lookUp(type)).first;
    return it->second;
}

std::filesystem::path applicationIconFile(const Bundle& bundle,
                                          const std::vector<std::filesystem::path>& themeRoots) {
    const std::string file = std::string(kApplicationIconName) + ".png";
    std::error_code ec;
    if (auto exe = bundle.executablePath()) {
        auto beside = exe->parent_path() / file;
        if (std::filesystem::is_regular_file(beside, ec)) return beside;
    }
    if (auto resource = bundle.resource(kApplicationIconName, "png")) return *resource;
    // Root goes before size: a 48x48 picture in an earlier root wins over a 256x256 one in a later
    // root.
    for (const auto& root : themeRoots) {
        for (const char* size : {"256x256", "128x128", "64x64", "48x48"}) {
            auto candidate = root / "hicolor" / size / "apps" / file;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return {};
}

}  // namespace platform
