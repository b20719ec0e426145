/*
 * Fills the simulated Mac and hands its services to the sample kit. The platform's constructor
 * runs first, so the applications are installed before a sample asks for them.
 */
#include "preview/PreviewKit.h"

#include <filesystem>
#include <utility>

#include "app/Services.h"

namespace preview {

PreviewPlatform::PreviewPlatform() {
    accessibility.setTrusted(true);
    // The applications the samples name, where the Mac has them.
    for (const auto& [id, path] : {std::pair{"com.apple.MobileSMS", "/System/Applications/Messages.app"},
                                   std::pair{"com.apple.mail", "/System/Applications/Mail.app"},
                                   std::pair{"com.apple.FaceTime", "/System/Applications/FaceTime.app"},
                                   std::pair{"com.apple.Music", "/System/Applications/Music.app"},
                                   std::pair{"com.apple.Safari", "/Applications/Safari.app"}}) {
        // The shown name is the file name without its extension:
        // "/System/Applications/Messages.app" becomes "Messages".
        const std::filesystem::path location(path);
        workspace.install(id, location, location.stem().string());
    }
}

// The services are matched by position, so this list must follow the field order of
// `SampleServices`. `network` stands twice because one simulation fills two fields. The folders
// come from `app::services()`, not from the platform, so those must be set up before a kit is
// made.
PreviewKit::PreviewKit()
    : SampleKit(SampleServices{loop,
                               workspace,
                               sounds,
                               bundle,
                               distributed,
                               scripts,
                               audio,
                               calendar,
                               location,
                               pasteboard,
                               sharing,
                               wifi,
                               controls,
                               bluetooth,
                               assertions,
                               http,
                               network,
                               network,
                               *app::services().folders,
                               capture,
                               screenCapture,
                               speech,
                               microphone,
                               defaults.standard(),
                               &accessibility}) {}

}  // namespace preview
