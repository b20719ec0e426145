#pragma once
// The picture an icon theme gives a file's type, for the workspace's file
// icons on a Linux desktop.
//
// - The type comes from the file's name alone (a folder is a folder): the
//   content is never read, so a file on a slow or hostile mount costs nothing.
// - Themes are searched as the icon theme conventions place them: the user's
//   icon folders, then `icons` in each data folder; the desktop's usual
//   theme before the fallback theme; bitmaps only (the image reader takes no
//   vector pictures), at the size nearest above 64 pixels first.
// - The answer is kept per type, so each type is looked up once. Any thread.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Bundle;

// The name of the application's picture, beside its executable and in the
// icon themes' "apps" folders.
inline constexpr const char* kApplicationIconName = "velkanotch";

class FileTypeIcons {
public:
    // The folders holding icon themes, most preferred first.
    static std::vector<std::filesystem::path> themeRoots();

    explicit FileTypeIcons(std::vector<std::filesystem::path> roots = themeRoots());

    // The image file for `file`'s type; empty when no theme has one.
    std::filesystem::path iconFile(const std::filesystem::path& file) const;
    // The type name `file` is taken for ("inode/directory", "application/pdf").
    static std::string typeName(const std::filesystem::path& file);

private:
    std::filesystem::path lookUp(const std::string& type) const;

    std::vector<std::filesystem::path> roots_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::filesystem::path> kept_;
};

// The application's own picture: the one installed beside its executable,
// else the one among its resources, else the one a theme holds for it;
// empty when there is none.
std::filesystem::path applicationIconFile(
    const Bundle& bundle,
    const std::vector<std::filesystem::path>& themeRoots = FileTypeIcons::themeRoots());

}  // namespace platform
