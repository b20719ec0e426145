#pragma once
// The application's diagnostic log: one time-stamped line per call, appended
// to "VelkaNotch.log" in the user's Logs folder. No levels, no console.
//
// Guarantees:
// - `Log::write` may be called from any thread and returns at once; the file
//   work runs later on one serial queue, so lines never interleave and lines
//   from one thread keep their order. The time stamp is taken in the call.
// - A line is the ISO-8601 moment in UTC with whole seconds and a "Z", one
//   blank, the message unchanged, and a line feed.
// - Before each append, a file larger than 262,144 bytes is deleted, so the
//   next line starts a new file. No older generation is kept.
// - Every failure is silent: the Logs folder is not created, and a line that
//   cannot be written is dropped (so is a line written before the entry
//   installed the platform services). Lines still queued at exit may be lost.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace app {

// The writer of one log file.
class LogFile {
public:
    static constexpr std::uintmax_t sizeLimit = 262144;

    explicit LogFile(std::filesystem::path path);
    const std::filesystem::path& path() const { return path_; }

    // Queues the line for `message` stamped with `moment`.
    void write(std::string_view message, rt::WallTime moment);
    // Waits until every line queued before the call is written.
    void flush();

    // "2025-03-14T09:26:53Z": the moment in UTC, fractions dropped.
    static std::string timestamp(rt::WallTime moment);
    static std::string line(rt::WallTime moment, std::string_view message);

private:
    static void append(const std::filesystem::path& path, const std::string& line);

    std::filesystem::path path_;
    rt::SerialQueue queue_{"tobrel.log"};
};

struct Log {
    static void write(std::string_view message);
    // The application's log file (computed once from the installed services).
    static const std::filesystem::path& url();
    // Waits until the lines written so far are in the file.
    static void flush();
};

}  // namespace app
