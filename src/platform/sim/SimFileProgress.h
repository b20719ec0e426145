#pragma once
// Simulated file progresses: what a browser writing its partial file or a
// nearby-device receive publishes while it runs. Handlers run in the
// publishing call (the main thread here); receivers hop anyway.
#include <map>
#include <memory>
#include <vector>

#include "platform/FileProgress.h"
#include "platform/sim/SimControl.h"

namespace platform {

class SimFileProgress : public FileProgress {
public:
    struct Options {
        FileOperationKind kind = FileOperationKind::downloading;
        bool kindGiven = true;        // false: the progress names no kind
        bool urlInUserInfo = false;   // the URL only under the user-info key
        bool kindInUserInfo = false;  // the kind only under the user-info key
        int64_t total = -1;
    };

    std::shared_ptr<Progress> publish(const std::filesystem::path& file, const Options& options);
    // Sets the completed count (and the fraction from the total when known).
    void setCompleted(const std::shared_ptr<Progress>& progress, int64_t completed);
    void setFraction(const std::shared_ptr<Progress>& progress, double fraction);
    void finish(const std::shared_ptr<Progress>& progress);
    void cancel(const std::shared_ptr<Progress>& progress);
    // Announces the same progress object again to every subscriber, as a
    // writer that publishes it a second time does.
    void republish(const std::shared_ptr<Progress>& progress);
    // Ends the progress for every subscriber that heard of it.
    void unpublish(const std::shared_ptr<Progress>& progress);

    size_t subscriberCount() const { return subscribers_.size(); }
    size_t publishedCount() const { return published_.size(); }

    Subscriber addSubscriber(const std::filesystem::path& folder, Publishing handler) override;
    void removeSubscriber(const Subscriber& subscriber) override;

    // "download": start, advance or finish a download into the Downloads
    // folder of `downloads`.
    void addControlEvents(SimControl& control, std::filesystem::path downloads);

private:
    struct Sub {
        std::filesystem::path folder;
        Publishing handler;
    };
    struct Published {
        std::shared_ptr<Progress> progress;
        std::filesystem::path folder;
        std::map<const Sub*, Unpublishing> unpublishers;
    };
    void offer(const std::shared_ptr<Sub>& sub, Published& published);

    std::vector<std::shared_ptr<Sub>> subscribers_;
    std::vector<Published> published_;
    std::map<std::string, std::shared_ptr<Progress>> named_;
};

}  // namespace platform
