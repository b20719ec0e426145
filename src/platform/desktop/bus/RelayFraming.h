#pragma once
// How the shared connection's relay (SharedSessionRelay.h) reads what the
// bus writes, apart from the sockets. Bytes go in as they come, in any
// pieces; out come, in order:
// - the bus's authentication lines, as they are, each once whole (a line
//   longer than 4 KB is no bus's);
// - then each message once whole: one within `Caps::messageBytes` as it
//   is, a larger one up to `Caps::refusedBytes` cut by `capMessage`, one
//   that does not read as a message or is larger still dropped (handed on
//   as no bytes, so that its descriptors can be closed; the larger is
//   skipped unread, never gathered).
// Each cut or drop is told to the sink. A header that is no message's ends
// the reading: nothing after it can be framed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop/bus/CappedBusStream.h"

namespace platform::dbus {

// What one read of a relayed socket asks for at most.
inline constexpr size_t kRelayReadChunk = 64 * 1024;

class RelayFraming {
public:
    struct Sink {
        virtual ~Sink() = default;
        virtual bool line(std::string_view text) = 0;
        // `bytes` to hand on for the message of `length` bytes that began
        // `begins` bytes into the stream; empty when it was dropped.
        virtual bool message(std::string_view bytes, uint64_t begins, uint64_t length) = 0;
        virtual void tell(std::string text) = 0;
    };

    explicit RelayFraming(const Caps& caps) : caps_(caps) {}

    // Room for the next read, and how many bytes it may take.
    char* room(size_t& size);
    // The first `n` bytes of that room were read.
    void filled(size_t n);
    // Hands on all that is complete; false when the stream can be read no
    // further, or the sink said so.
    bool pass(Sink& sink);

private:
    void consume(size_t n);

    Caps caps_;
    std::string in_;
    size_t filledUpTo_ = 0;
    // Bytes read so far.
    uint64_t received_ = 0;
    // Past the bus's authentication lines.
    bool begun_ = false;
    uint64_t skipping_ = 0;
    size_t wanted_ = 0;
};

}  // namespace platform::dbus
