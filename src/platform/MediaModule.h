#pragma once
// The media module: the code that needs FFmpeg, Qt Multimedia, PocketSphinx
// or Chromaprint, in a library of its own beside the application library.
// Those libraries and the ~90 they bring (codecs, network protocols, BLAS)
// cost the running application ~16 MB of resident memory when mapped at
// start, for features most sessions never use; so the module is opened only
// when a recording, a camera or microphone, voice following or a song
// fingerprint is first asked for.
//
// The module links against the application library and resolves every name
// of ours there (the library exports just those, see
// cmake/velkanotch-app.map): one copy of each static and singleton, never a
// second copy of the runtime's state. When opened, it hands its backends to
// the slots their users keep (`creator::MovieWriter::provide`,
// `platform::DesktopCapture::provide`, ...). A binary that links the same
// code in (the tests) has them provided at its start and never opens the
// module.
//
// Guarantees:
// - `load` opens the module at most once per process, from the folder of the
//   library (or executable) that holds this code, resolved through the
//   loader (never the current directory or an environment variable). Any
//   thread may call it; concurrent callers wait for the one that loads.
// - A module that cannot be opened is reported once through the log set by
//   `setLog` (when there is one), and every later `load` answers the same
//   reason at once without trying again.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::mediamodule {

inline constexpr std::string_view kFileName = "libvelkanotch-media.so";

// Empty when the module is loaded; otherwise why it could not be.
const std::string& load();

// Opens `folder/fileName` (no memo, no log): empty on success, else the
// loader's reason. `load` uses it with the application's own folder; the
// calendar module (`CalendarServer`) is opened the same way.
std::string openFrom(const std::filesystem::path& folder, std::string_view fileName = kFileName);

// The folder of the object that holds this code: the application library in
// the running application.
std::filesystem::path ownFolder();

using Log = void (*)(std::string_view line);
void setLog(Log log);

// What a backend slot holds, the module opened first when it holds nothing
// yet; still nothing when the module cannot be opened (`load` says why).
template <class T>
T provided(const std::atomic<T>& slot) {
    if (T value = slot.load()) return value;
    (void)load();
    return slot.load();
}

}  // namespace platform::mediamodule
