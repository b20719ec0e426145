#pragma once
// Where a software update stands, as the island's update card and the hub's
// update row draw it: the phase, the offered version with its release-note
// items, the download's byte counts and the framework's pending question
// about a found update. Main thread only: the update driver hops every
// report here before it changes anything.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SoftwareUpdate.h"
#include "rt/Published.h"
#include "statusitem/WhatsNew.h"

namespace statusitem {

class UpdateFlow {
public:
    struct Phase {
        enum class Kind { idle, checking, found, downloading, preparing, installing, upToDate, failed };
        Kind kind = Kind::idle;
        // The error's description (failed only).
        std::string message;

        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const Phase& other) const {
            return kind == other.kind && (kind != Kind::failed || message == other.message);
        }
        bool operator==(Kind other) const { return kind == other; }
        // found, downloading, preparing, installing: an update is on its way.
        bool offersUpdate() const;
        // The name tests and logs use ("upToDate").
        std::string name() const;
    };
    using Kind = Phase::Kind;

    UpdateFlow() = default;
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    rt::Published<Phase> phase;
    rt::Published<std::string> version;
    rt::Published<std::vector<WhatsNewItem>> items;
    rt::Published<uint64_t> received{0};
    rt::Published<uint64_t> expected{0};
    bool userInitiated = false;
    platform::UpdateUserDriver::Reply reply;

    // received / expected, at most 1; none while the length is unknown.
    std::optional<double> progress() const;

    // The user postpones: the framework hears "dismiss" and the card goes.
    void later();
    // The user agrees; the download's reports move the phase on.
    void install();

    // Fires whenever any published member changes (views redraw).
    std::vector<rt::Publisher<rt::Unit>> changes() const;
};

}  // namespace statusitem
