#pragma once
// The folders of a Linux desktop session, as the XDG conventions place them:
//
//   home                $HOME (else the password database)
//   applicationSupport  $XDG_DATA_HOME   (default ~/.local/share)
//   logs                $XDG_STATE_HOME  (default ~/.local/state)
//   desktop             XDG_DESKTOP_DIR   of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/Desktop)
//   documents           XDG_DOCUMENTS_DIR (default ~/Documents)
//   downloads           XDG_DOWNLOAD_DIR  (default ~/Downloads)
//   movies              XDG_VIDEOS_DIR    (default ~/Videos)
//   pictures()          XDG_PICTURES_DIR  (default ~/Pictures; never made)
//   temporary           "velkanotch-<uid>" in $TMPDIR (default /tmp)
//
// The defaults of the user folders are xdg-user-dirs' own, used where the
// user-dirs file is missing or lacks the line.
// $XDG_CONFIG_HOME defaults to ~/.config. Variables holding a relative path
// are ignored, as the conventions ask. The user-dirs file accepts only
// "$HOME/..." and absolute values. The variables and the file are read once,
// when the object is made.
//
// When the per-user temporary folder exists but is not private (another
// owner, open permissions, a link), a fresh private folder with a random name
// ("velkanotch-<uid>-<pid>-XXXXXX") is made in its place for the life of the
// object, and removed with it or when the process exits; such folders of
// processes that have ended are removed when the next is made. When none can
// be made either, the temporary folder is `kNoTemporaryFolder`, which takes
// no file, and the refusal log says why (once).
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Folders.h"

namespace platform {

class XdgFolders : public Folders {
public:
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    // The process environment.
    static std::optional<std::string> processEnvironment(std::string_view name);

    explicit XdgFolders(const Environment& environment = processEnvironment);
    ~XdgFolders() override;
    XdgFolders(const XdgFolders&) = delete;
    XdgFolders& operator=(const XdgFolders&) = delete;

    std::filesystem::path path(Folder folder) const override;

    // The folders a user-dirs file names, by variable ("XDG_VIDEOS_DIR"):
    // the last line of each wins; a value that is not "$HOME", "$HOME/..." or
    // an absolute path in double quotes is skipped.
    static std::map<std::string, std::filesystem::path> userDirs(std::string_view text,
                                                                 const std::filesystem::path& home);

    // $XDG_CONFIG_HOME (default ~/.config): where configuration, among it the
    // user defaults, belongs.
    const std::filesystem::path& configHome() const { return configHome_; }
    // $XDG_DATA_HOME (default ~/.local/share), as `path` gives it for
    // Application Support but without making it.
    const std::filesystem::path& dataHome() const { return dataHome_; }
    // The user's pictures folder, where the screenshot tools save; not made
    // when missing.
    const std::filesystem::path& pictures() const { return pictures_; }

private:
    std::filesystem::path temporaryFolder() const;

    std::filesystem::path home_;
    std::filesystem::path configHome_;
    std::filesystem::path dataHome_;
    std::filesystem::path stateHome_;
    std::filesystem::path desktop_;
    std::filesystem::path documents_;
    std::filesystem::path downloads_;
    std::filesystem::path videos_;
    std::filesystem::path pictures_;
    std::filesystem::path temporaryBase_;

    mutable std::mutex temporaryMutex_;
    mutable std::filesystem::path temporaryFallback_;
    mutable bool temporaryRefused_ = false;
};

}  // namespace platform
