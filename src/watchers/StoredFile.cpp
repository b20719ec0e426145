/*
 * Locates the watchers' support folder and sets aside the bytes of a stored file that did not
 * decode whole.
 */
#include "watchers/StoredFile.h"

#include "app/Log.h"
#include "rt/Files.h"

namespace watchers {

std::filesystem::path applicationSupportFolder(const platform::Folders& folders) {
    return folders.applicationSupport() / "Velka Notch";
}

void keepUnreadableCopy(const std::filesystem::path& file, const std::string& data,
                        const std::string& what) {
    // "SpeedTests.json" becomes "SpeedTests-unreadable.json".
    const auto copy =
        file.parent_path() / (file.stem().string() + "-unreadable" + file.extension().string());
    // The read is capped at the size of `data`, since a longer copy could not be equal anyway.
    if (auto existing = rt::readPlacedFile(copy, data.size()); existing && *existing == data)
        return;
    // Mode 0600 lets only the owner read the copy.
    const auto written = rt::writeFileAtomic(copy, data, 0600);
    if (written) {
        app::Log::write(what + ": dosya tam okunamadı, kopyası " + copy.string() + " dosyasında");
    } else {
        app::Log::write(what + ": dosya tam okunamadı, kopyalanamadı: " + written.message);
    }
}

}  // namespace watchers
