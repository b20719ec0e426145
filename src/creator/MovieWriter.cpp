/*
 * Opens a movie through whichever encoder the media module registered with `provide`, and reports
 * why when there is none.
 */
#include "creator/MovieWriter.h"

#include <atomic>

#include "platform/MediaModule.h"

namespace creator {

namespace {

std::atomic<MovieWriter::Opener> movieOpener{nullptr};

}  // namespace

void MovieWriter::provide(Opener opener) { movieOpener.store(opener); }

std::unique_ptr<MovieWriter> MovieWriter::open(rt::MainLoop& loop, Options options,
                                               std::string* error) {
    if (auto opener = platform::mediamodule::provided(movieOpener))
        return opener(loop, std::move(options), error);
    // A load without a failure can still leave no encoder registered, so the caller then gets a
    // general reason.
    if (error) {
        const std::string& failure = platform::mediamodule::load();
        *error = failure.empty() ? "no movie encoder" : failure;
    }
    return nullptr;
}

}  // namespace creator
