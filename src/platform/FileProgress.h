#pragma once
// File progresses that other applications publish for files they write (a
// browser's download, a receive from a nearby device), and subscriptions to
// the progresses of one folder.
//
// Guarantees:
// - `addSubscriber` calls the publishing handler once for every progress
//   published for a file directly in the folder: those already published at
//   once, later ones when they are published. The handler returns the
//   unpublishing handler of that progress, which is called once when the
//   progress is unpublished, unless the subscriber was removed before.
// - Handlers and fraction observers may run on any thread: receivers hop to
//   their own loop before touching their state.
// - A progress's fields are read at any moment as the publisher last set
//   them; `fractionChanged` fires after a change is visible.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "rt/Published.h"

namespace platform {

enum class FileOperationKind {
    downloading,
    receiving,
    copying,
    uploading,
    decompressingAfterDownloading
};

// One published progress. Its identity is the object itself.
class Progress {
public:
    // The file the progress is about, when the publisher said so directly.
    std::optional<std::filesystem::path> fileURL;
    // The same under the user-info keys, for publishers that only fill those.
    std::optional<std::filesystem::path> userInfoFileURL;
    std::optional<FileOperationKind> fileOperationKind;
    std::optional<FileOperationKind> userInfoFileOperationKind;
    double fractionCompleted = 0;
    int64_t completedUnitCount = 0;
    int64_t totalUnitCount = -1;
    bool isCancelled = false;
    bool isFinished = false;

    rt::Publisher<rt::Unit> fractionChanged() const { return fraction_.publisher(); }
    void announceFraction() { fraction_.send(); }

private:
    rt::Subject<rt::Unit> fraction_;
};

class FileProgress {
public:
    using Unpublishing = std::function<void()>;
    using Publishing = std::function<Unpublishing(std::shared_ptr<Progress>)>;
    // Dropping it does not unsubscribe; `removeSubscriber` does.
    using Subscriber = std::shared_ptr<void>;

    virtual ~FileProgress() = default;
    virtual Subscriber addSubscriber(const std::filesystem::path& folder, Publishing handler) = 0;
    virtual void removeSubscriber(const Subscriber& subscriber) = 0;
};

}  // namespace platform
