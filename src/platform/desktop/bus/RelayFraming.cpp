/*
 * Turns the bus's byte stream into whole authentication lines and messages for a sink, holding
 * only the bytes not yet handed on. A reader asks `room` for space, reports with `filled` what
 * arrived, then calls `pass`, in that order each time. `pass` works from the front of `in_` until
 * it needs more bytes, and what it learns there, a length to gather or to skip, carries over to
 * the next call.
 */
#include "platform/desktop/bus/RelayFraming.h"

#include <algorithm>

namespace platform::dbus {

namespace {

constexpr size_t kFixedHeaderBytes = 16;
// The bus's answers while authenticating are short lines.
constexpr size_t kLongestAuthLine = 4096;

}  // namespace

char* RelayFraming::room(size_t& size) {
    // A message being gathered is read in larger steps.
    size = std::max(kRelayReadChunk, std::min<size_t>(wanted_ > in_.size() ? wanted_ - in_.size() : 0, 1 << 20));
    // Room is added as real bytes of `in_`, so `filled` must follow even a failed read, with 0, or
    // the unread ones would count as stream.
    filledUpTo_ = in_.size();
    in_.resize(filledUpTo_ + size);
    return in_.data() + filledUpTo_;
}

void RelayFraming::filled(size_t n) {
    in_.resize(filledUpTo_ + n);
    received_ += n;
}

void RelayFraming::consume(size_t n) {
    in_.erase(0, n);
    // A gathered message's room goes back once it has gone on.
    if (in_.capacity() > 4 * kRelayReadChunk && in_.size() < kRelayReadChunk) std::string(in_).swap(in_);
}

bool RelayFraming::pass(Sink& sink) {
    for (;;) {
        if (skipping_ > 0) {
            // A skipped message may end inside this read: with 10 bytes to skip and 50 held, the
            // other 40 are framed next.
            const size_t n = size_t(std::min<uint64_t>(skipping_, in_.size()));
            skipping_ -= n;
            consume(n);
            if (skipping_ > 0) return true;
            continue;
        }
        if (!begun_) {
            if (in_.empty()) return true;
            // A message starts with its byte order mark, `l` or `B`, which begins none of the
            // authentication replies.
            if (in_[0] == 'l' || in_[0] == 'B') {
                begun_ = true;
                continue;
            }
            const size_t end = in_.find("\r\n");
            if (end == std::string::npos) return in_.size() <= kLongestAuthLine;
            if (end + 2 > kLongestAuthLine || !sink.line(std::string_view(in_).substr(0, end + 2))) return false;
            consume(end + 2);
            continue;
        }
        if (in_.size() < kFixedHeaderBytes) return true;
        const auto total = messageLength(std::string_view(in_).substr(0, kFixedHeaderBytes));
        // `in_` is the tail of all that was read, so its first byte's place in the stream is the
        // difference: 1000 received and 300 held gives 700.
        const uint64_t begins = received_ - in_.size();
        if (!total) {
            sink.tell("veri yolu, ileti olmayan bir şey yazdı: paylaşılan bağlantı kapatıldı");
            return false;
        }
        if (*total > caps_.refusedBytes) {
            sink.tell(std::to_string(*total) + " baytlık bir veri yolu iletisi okunmadan atıldı");
            if (!sink.message({}, begins, *total)) return false;
            // The header is still in `in_`, so the whole length is skipped, not the length less
            // 16.
            skipping_ = *total;
            continue;
        }
        if (in_.size() < *total) {
            // Gathered in one block, not grown (and copied) read by read.
            if (wanted_ != *total) in_.reserve(size_t(*total));
            wanted_ = size_t(*total);
            return true;
        }
        wanted_ = 0;
        // A view into `in_`: the sink must be done with it before `consume` moves the bytes.
        const std::string_view message = std::string_view(in_).substr(0, size_t(*total));
        bool ok = true;
        if (*total <= caps_.messageBytes) {
            ok = sink.message(message, begins, *total);
        } else if (auto capped = capMessage(message, caps_)) {
            sink.tell("bir veri yolu iletisi " + std::to_string(*total) + " bayttan " + std::to_string(capped->size()) +
                      " bayta kesildi");
            ok = sink.message(*capped, begins, *total);
        } else {
            sink.tell(std::to_string(*total) + " baytlık, ileti olarak okunamayan bir veri yolu iletisi atıldı");
            ok = sink.message({}, begins, *total);
        }
        if (!ok) return false;
        consume(size_t(*total));
    }
}

}  // namespace platform::dbus
