/*
 * Tears down sample models before the scratch folders they may use, and picks sample text by
 * language.
 */
#include "preview/SampleKit.h"

#include "app/L10n.h"
#include "platform/Folders.h"
#include "rt/Files.h"
#include "rt/Uuid.h"

namespace preview {

SampleKit::~SampleKit() { release(); }

std::filesystem::path SampleKit::scratchFolder(const std::string& prefix) {
    // Only records the path; no folder is created here.
    scratch_.push_back(services.folders.temporary() / (prefix + rt::newUUID()));
    return scratch_.back();
}

void SampleKit::release() {
    while (!kept_.empty()) kept_.pop_back();
    // A failed removal is ignored and its path forgotten.
    for (const auto& folder : scratch_) (void)rt::removeTree(folder);
    scratch_.clear();
}

std::string pick(const std::string& turkish, const std::string& english) {
    // Any language but English gets Turkish.
    return app::L10n::effective() == app::AppLanguage::english ? english : turkish;
}

}  // namespace preview
