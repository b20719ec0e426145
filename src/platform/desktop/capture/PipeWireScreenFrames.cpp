// PipeWire's side of a screen cast: one input stream on a thread loop, fed
// by the remote a portal opened. Part of the media module.
#include "platform/desktop/capture/PipeWireScreenFrames.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

int64_t pipeWireSteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void initPipeWireOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The formats a frame can be turned into B, G, R, A cheaply.
constexpr uint32_t kFormats[] = {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                 SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA};

// EnumFormat: raw video in one of `kFormats`, any size, up to `fps`. No
// modifier is offered, so a producer that could give DMA-BUF gives shared
// memory.
const spa_pod* formatParam(spa_pod_builder* b, int fps) {
    spa_pod_frame object, choice;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(b, kFormats[0]);
    for (uint32_t f : kFormats) spa_pod_builder_id(b, f);
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(b, 1920, 1080);
    spa_pod_builder_rectangle(b, 1, 1);
    spa_pod_builder_rectangle(b, PipeWireFrames::kMaxSide, PipeWireFrames::kMaxSide);
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(b, uint32_t(fps), 1);
    spa_pod_builder_fraction(b, 0, 1);
    spa_pod_builder_fraction(b, uint32_t(fps), 1);
    spa_pod_builder_pop(b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

// Buffers in memory we can map: plain memory or a memfd, never DMA-BUF.
const spa_pod* buffersParam(spa_pod_builder* b, int stride, int height) {
    spa_pod_frame object;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_blocks, 0);
    spa_pod_builder_int(b, 1);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_size, 0);
    spa_pod_builder_int(b, stride * height);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_stride, 0);
    spa_pod_builder_int(b, stride);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_int(b, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

const spa_pod* headerParam(spa_pod_builder* b) {
    spa_pod_frame object;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_prop(b, SPA_PARAM_META_type, 0);
    spa_pod_builder_id(b, SPA_META_Header);
    spa_pod_builder_prop(b, SPA_PARAM_META_size, 0);
    spa_pod_builder_int(b, int32_t(sizeof(spa_meta_header)));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

// One row into opaque B, G, R, A in a single pass (a 1080p frame is 8 MB:
// a copy and then a second walk to set the alpha cost twice the memory
// traffic). Words are read and written through memcpy, which the compiler
// turns into plain vector loads.
static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
void opaqueRow(const uint8_t* in, uint8_t* out, int width, bool swapRedBlue) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        uint32_t v;
        std::memcpy(&v, in, 4);
        if (swapRedBlue) v = (v & 0x0000ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
        v |= 0xff000000u;
        std::memcpy(out, &v, 4);
    }
}

class PipeWireScreenStream : public PipeWireFrames {
public:
    PipeWireScreenStream(Events events) : events_(std::move(events)) {}
    ~PipeWireScreenStream() override {
        if (loop_) pw_thread_loop_stop(loop_);
        if (holdTimer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), holdTimer_);
        // Cleared once gone (their own teardown may still call back into
        // them here): a ping still queued on the loop finds none.
        if (stream_) pw_stream_destroy(stream_);
        stream_ = nullptr;
        if (core_) pw_core_disconnect(core_);
        core_ = nullptr;
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    void ping(std::function<void()> answered) override {
        {
            std::lock_guard lock(pingMutex_);
            asked_.push_back(std::move(answered));
        }
        pw_loop_invoke(
            pw_thread_loop_get_loop(loop_),
            [](spa_loop*, bool, uint32_t, const void*, size_t, void* data) {
                static_cast<PipeWireScreenStream*>(data)->sendPings();
                return 0;
            },
            0, nullptr, 0, false, this);
    }

    bool connect(int fd, uint32_t node, int fps, std::string* error) {
        initPipeWireOnce();
        auto fail = [&](const char* why) {
            if (error) *error = why;
            return false;
        };
        loop_ = pw_thread_loop_new("velka-screencast", nullptr);
        if (!loop_) {
            ::close(fd);
            return fail("no PipeWire thread loop");
        }
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) {
            ::close(fd);
            return fail("no PipeWire context");
        }
        if (pw_thread_loop_start(loop_) < 0) {
            ::close(fd);
            return fail("the PipeWire thread did not start");
        }
        pw_thread_loop_lock(loop_);
        const bool ok = connectLocked(fd, node, fps, error);
        pw_thread_loop_unlock(loop_);
        return ok;
    }

private:
    bool connectLocked(int fd, uint32_t node, int fps, std::string* error) {
        // The context owns the descriptor from here, connected or not.
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        if (!core_) {
            if (error) *error = std::string("PipeWire refused the remote: ") + std::strerror(errno);
            return false;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void* data, uint32_t id, int, int res, const char* message) {
                if (id == PW_ID_CORE && res == -EPIPE)
                    static_cast<PipeWireScreenStream*>(data)->end("the PipeWire connection broke");
                else if (id == PW_ID_CORE)
                    static_cast<PipeWireScreenStream*>(data)->end(std::string("PipeWire: ") +
                                                    (message ? message : spa_strerror(res)));
            };
            e.done = [](void* data, uint32_t id, int seq) {
                if (id == PW_ID_CORE) static_cast<PipeWireScreenStream*>(data)->pinged(seq);
            };
            return e;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        stream_ = pw_stream_new(core_, "VelkaNotch screen recording",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream_) {
            if (error) *error = "no PipeWire stream";
            return false;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* data, pw_stream_state old, pw_stream_state state,
                                 const char* message) {
                static_cast<PipeWireScreenStream*>(data)->stateChanged(old, state, message);
            };
            e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
                static_cast<PipeWireScreenStream*>(data)->paramChanged(id, param);
            };
            e.process = [](void* data) { static_cast<PipeWireScreenStream*>(data)->process(); };
            return e;
        }();
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[] = {formatParam(&b, std::clamp(fps, 1, 60))};
        const int r = pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, node,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        if (r < 0) {
            if (error) *error = std::string("PipeWire stream: ") + spa_strerror(r);
            return false;
        }
        if (events_.holdEvery.count() > 0) {
            pw_loop* loop = pw_thread_loop_get_loop(loop_);
            holdTimer_ = pw_loop_add_timer(
                loop, [](void* data, uint64_t) { static_cast<PipeWireScreenStream*>(data)->hold(); }, this);
            if (!holdTimer_) {
                if (error) *error = "no PipeWire timer";
                return false;
            }
            // Looked at twice as often as a hold may go out, so that one
            // goes out at most half a `holdEvery` late.
            const auto every = std::chrono::duration_cast<std::chrono::nanoseconds>(events_.holdEvery) / 2;
            timespec interval{time_t(every.count() / 1'000'000'000), long(every.count() % 1'000'000'000)};
            pw_loop_update_timer(loop, holdTimer_, &interval, &interval, false);
        }
        return true;
    }

    // The loop's thread: the pings asked for since the last turn go out.
    void sendPings() {
        std::vector<std::function<void()>> asked;
        {
            std::lock_guard lock(pingMutex_);
            asked.swap(asked_);
        }
        if (!core_ || ended_.load()) return;
        for (auto& answered : asked) {
            const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
            if (seq >= 0) pings_.emplace_back(seq, std::move(answered));
        }
    }
    void pinged(int seq) {
        auto it = std::find_if(pings_.begin(), pings_.end(), [seq](const auto& p) { return p.first == seq; });
        if (it == pings_.end()) return;
        auto answered = std::move(it->second);
        pings_.erase(it);
        if (!ended_.load()) answered();
    }

    // No frame went out for `holdEvery`: the last one again, stamped now.
    void hold() {
        if (ended_.load() || !last_.valid() || !events_.held) return;
        const int64_t now = pipeWireSteadyMicros();
        const auto every = std::chrono::duration_cast<std::chrono::microseconds>(events_.holdEvery).count();
        if (now - last_.timeMicros < every) return;
        last_.timeMicros = now;
        heldAt_ = now;
        events_.held(last_);
    }

    void stateChanged(pw_stream_state old, pw_stream_state state, const char* message) {
        if (state == PW_STREAM_STATE_ERROR)
            end(std::string("the screen's stream failed: ") + (message ? message : "no reason"));
        else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
            end("the screen's stream was disconnected");
    }

    void paramChanged(uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || !param) return;
        spa_video_info_raw info{};
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
            spa_format_video_raw_parse(param, &info) < 0)
            return;
        const bool known = std::find(std::begin(kFormats), std::end(kFormats), info.format) !=
                           std::end(kFormats);
        if (!known || info.size.width == 0 || info.size.height == 0 ||
            info.size.width > uint32_t(kMaxSide) || info.size.height > uint32_t(kMaxSide)) {
            format_ = 0;
            return;
        }
        format_ = info.format;
        width_ = int(info.size.width);
        height_ = int(info.size.height);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[] = {buffersParam(&b, width_ * 4, height_), headerParam(&b)};
        pw_stream_update_params(stream_, params, 2);
    }

    void process() {
        pw_buffer* newest = nullptr;
        // Only the newest frame matters: older ones queued meanwhile go back.
        while (pw_buffer* b = pw_stream_dequeue_buffer(stream_)) {
            if (newest) pw_stream_queue_buffer(stream_, newest);
            newest = b;
        }
        if (!newest) return;
        deliver(newest->buffer);
        pw_stream_queue_buffer(stream_, newest);
    }

    void deliver(spa_buffer* buffer) {
        if (ended_.load() || !format_ || !buffer || buffer->n_datas < 1) return;
        const spa_data& d = buffer->datas[0];
        if (!d.data || !d.chunk) return;
        if (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) return;
        const int64_t stride = d.chunk->stride > 0 ? d.chunk->stride : int64_t(width_) * 4;
        const uint64_t offset = d.chunk->offset, size = d.chunk->size;
        const uint64_t needed = uint64_t(stride) * uint64_t(height_ - 1) + uint64_t(width_) * 4;
        // A chunk of no bytes carries no new picture (a pointer move, with
        // the pointer in metadata); one that does not hold the frame is
        // not read.
        if (size == 0 || stride < int64_t(width_) * 4 || offset > d.maxsize ||
            size > d.maxsize - offset || needed > size)
            return;
        const uint8_t* source = static_cast<const uint8_t*>(d.data) + offset;
        auto pixels = freeBuffer(size_t(width_) * height_ * 4);
        const bool swap = format_ == SPA_VIDEO_FORMAT_RGBx || format_ == SPA_VIDEO_FORMAT_RGBA;
        for (int y = 0; y < height_; ++y)
            opaqueRow(source + size_t(y) * size_t(stride), pixels->data() + size_t(y) * width_ * 4,
                      width_, swap);
        if (events_.retouch) events_.retouch(pixels->data(), width_, height_, width_ * 4);
        VideoFrame frame;
        frame.width = width_;
        frame.height = height_;
        frame.stride = width_ * 4;
        frame.timeMicros = captureTime(buffer);
        frame.pixels = std::move(pixels);
        // A picture captured before the last held frame went out still
        // follows it: the movie keeps frames in the order they came.
        if (heldAt_ && frame.timeMicros <= heldAt_) frame.timeMicros = heldAt_ + 1000;
        heldAt_ = 0;
        if (events_.frames) events_.frames(frame);
        if (events_.holdEvery.count() > 0) {
            last_ = frame;
            last_.timeMicros = std::max(frame.timeMicros, pipeWireSteadyMicros());
        }
    }

    // The producer's stamp is on the monotonic clock (the steady clock
    // here); one that is in the future or more than a second old is not
    // believed.
    static int64_t captureTime(spa_buffer* buffer) {
        const int64_t now = pipeWireSteadyMicros();
        auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (!header || header->pts <= 0) return now;
        const int64_t stamped = header->pts / 1000;
        return stamped <= now && now - stamped < 1'000'000 ? stamped : now;
    }

    void end(const std::string& reason) {
        if (ended_.exchange(true)) return;
        if (events_.ended) events_.ended(reason);
    }

    Events events_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    // A picture buffer of `size` bytes: one the encoder has let go of again
    // when there is one, so that a frame costs neither an allocation nor the
    // clearing of 8 MB (the copy fills every byte).
    std::shared_ptr<std::vector<uint8_t>> freeBuffer(size_t size) {
        for (auto& b : buffers_)
            // Held by nobody else, so nobody else can take it meanwhile.
            // The fence orders the encoder's last reads, which its release
            // of the buffer published, before the copy that overwrites it.
            if (b.use_count() == 1 && b->size() == size) {
                std::atomic_thread_fence(std::memory_order_acquire);
                return b;
            }
        auto fresh = std::make_shared<std::vector<uint8_t>>(size);
        // A few are kept: the one being filled, one queued, one being
        // encoded. A slower encoder's longer queue gets buffers of its own.
        if (buffers_.size() >= kKeptBuffers) {
            auto unused = std::find_if(buffers_.begin(), buffers_.end(),
                                       [](const auto& b) { return b.use_count() == 1; });
            if (unused == buffers_.end()) return fresh;
            *unused = fresh;
        } else {
            buffers_.push_back(fresh);
        }
        return fresh;
    }
    static constexpr size_t kKeptBuffers = 3;

    // The loop's thread only.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> buffers_;
    // The last frame handed on, held while the producer sends nothing; its
    // picture stays in use, so `freeBuffer` never writes over it.
    VideoFrame last_;
    spa_source* holdTimer_ = nullptr;
    std::vector<std::pair<int, std::function<void()>>> pings_;  // sent, by sequence
    std::mutex pingMutex_;
    std::vector<std::function<void()>> asked_;  // any thread, under pingMutex_
    int64_t heldAt_ = 0;  // the stamp of a hold since the last frame
    uint32_t format_ = 0;
    int width_ = 0, height_ = 0;
    std::atomic<bool> ended_{false};
};

}  // namespace

std::unique_ptr<PipeWireFrames> openPipeWireScreenFrames(int fd, uint32_t node, int maxFrameRate,
                                                         PipeWireFrames::Events events,
                                                         std::string* error) {
    auto stream = std::make_unique<PipeWireScreenStream>(std::move(events));
    if (!stream->connect(fd, node, maxFrameRate, error)) return nullptr;
    return stream;
}

}  // namespace platform
