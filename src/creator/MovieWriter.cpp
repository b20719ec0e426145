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
    if (!movieOpener.load()) {
        const std::string& failure = platform::mediamodule::load();
        if (!movieOpener.load()) {
            if (error) *error = failure.empty() ? "no movie encoder" : failure;
            return nullptr;
        }
    }
    return movieOpener.load()(loop, std::move(options), error);
}

}  // namespace creator
