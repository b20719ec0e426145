#include "creator/FFmpegMovieWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "creator/Yuv420.h"

namespace creator {

namespace {

constexpr int kAudioRate = 48000;
constexpr AVRational kVideoTimeBase{1, 90000};
// Sound waiting for the encoder: about two seconds of 10 ms buffers.
constexpr size_t kAudioQueueDepth = 200;
constexpr int kIOBufferBytes = 1 << 15;
// Names tried before giving up: "Name", "Name 2" ... "Name 999".
constexpr int kNameTries = 999;
// x265 sets up the buffers of its first few frames as they come, each
// costing several frame intervals; frames encoded before the capture starts
// (and never written) take that cost out of the recording's first second.
constexpr int kWarmUpFrames = 4;

#if defined(FF_API_AVIO_WRITE_NONCONST) && !FF_API_AVIO_WRITE_NONCONST
using WriteBuffer = const uint8_t*;
#else
using WriteBuffer = uint8_t*;
#endif

// "Name.mov" as the n-th of its kind: "Name 2.mov", "Name 3.mov", ...
std::filesystem::path numbered(const std::filesystem::path& path, int n) {
    if (n <= 1) return path;
    auto out = path;
    out.replace_filename(path.stem().string() + " " + std::to_string(n) +
                         path.extension().string());
    return out;
}

// The file that stands at `path` is the one we made (and not a link, or
// another file put there since).
bool isOurs(const std::filesystem::path& path, const struct stat& made) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == made.st_dev &&
           now.st_ino == made.st_ino;
}

int writeAll(void* opaque, WriteBuffer data, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (int done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += int(n);
    }
    return size;
}

// A microphone may hand over anything; the AAC encoder refuses a frame that
// holds a sample which is not a finite number, and keeps the sample in the
// history later frames are made from. What is not a number is silence, the
// rest is kept to full scale.
void makeSoundSafe(float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i)
        samples[i] = std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
}

int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

}  // namespace

struct FFmpegMovieWriter::Impl {
    std::shared_ptr<rt::LoopPoster> loop;
    Options options;
    std::shared_ptr<std::atomic<int64_t>> dropped = std::make_shared<std::atomic<int64_t>>(0);
    std::shared_ptr<std::atomic<int64_t>> written = std::make_shared<std::atomic<int64_t>>(0);
    std::atomic<int64_t> maxAge{0};
    std::function<void(WriteError)> onWriteError;

    std::mutex mutex;
    std::condition_variable wake;
    // The encoder is set up (or failed to be).
    bool ready = false;
    std::condition_variable readyWake;
    std::deque<std::variant<platform::VideoFrame, platform::AudioBuffer>> queue;
    int queuedFrames = 0;
    // Since when each waiting frame has waited, in the queue's order.
    std::deque<int64_t> videoQueuedAt;
    size_t queuedAudio = 0;
    bool finishing = false;
    bool abandoned = false;
    std::function<void(std::optional<std::filesystem::path>)> done;
    std::thread thread;

    // Encoder thread only.
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* yuv = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // The file this writer created, by descriptor and identity; it is the
    // only one it ever renames or removes.
    int fd = -1;
    struct stat made {};
    bool headerWritten = false;
    bool gotFrame = false;
    bool warmedUp = false;
    bool failed = false;
    // The error of the file's writes (the disk's), when one failed.
    int lastWriteError = 0;
    bool soundRefused = false;
    std::optional<int64_t> firstTime;
    int64_t lastVideoPts = -1;
    int64_t audioPts = 0;
    bool audioStarted = false;
    int swrRate = 0, swrChannels = 0;
    // The frame size `sws` converts from.
    int swsWidth = -1, swsHeight = -1;

    Impl(rt::MainLoop& l, Options o) : loop(l.poster()), options(std::move(o)) {}

    ~Impl() {
        if (sws) sws_freeContext(sws);
        if (swr) swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&yuv);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            freeIO();
            avformat_free_context(format);
        }
        if (fd >= 0) ::close(fd);
    }

    void freeIO() {
        if (!format || !format->pb) return;
        av_freep(&format->pb->buffer);
        avio_context_free(&format->pb);
    }

    // The file is made new: whatever stands at the name (a file, an earlier
    // recording of the same second, a link planted there) is left alone and
    // the next free name is taken.
    bool openFile(std::string* error) {
        auto fail = [&](std::string why) {
            if (error) *error = std::move(why);
            if (fd >= 0) {
                if (isOurs(options.path, made)) ::unlink(options.path.c_str());
                ::close(fd);
                fd = -1;
            }
            return false;
        };
        const auto wanted = options.path;
        for (int n = 1; n <= kNameTries; ++n) {
            const auto candidate = numbered(wanted, n);
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                options.path = candidate;
                break;
            }
            if (errno != EEXIST) return fail(std::strerror(errno));
        }
        if (fd < 0) return fail("no free name for " + wanted.string());
        if (::fstat(fd, &made) != 0) return fail(std::strerror(errno));
        if (std::string why = openContainer(); !why.empty()) return fail(why);
        packet = av_packet_alloc();
        if (!packet) return fail("out of memory");
        return true;
    }

    // The container over the file's descriptor; what failed, or nothing.
    std::string openContainer() {
        if (avformat_alloc_output_context2(&format, nullptr, "mov", options.path.c_str()) < 0 || !format)
            return "no container";
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
        if (!buffer) return "out of memory";
        // The muxer writes through our descriptor: it goes back to the
        // start to complete the container, so it is told it may seek.
        format->pb = avio_alloc_context(buffer, kIOBufferBytes, 1, &fd, nullptr, writeAll, seekTo);
        if (!format->pb) {
            av_free(buffer);
            return "out of memory";
        }
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        return {};
    }

    // The size a writer is told is the display's as the application sees
    // it; a desktop may cast its screen in more pixels than that (a Wayland
    // output of two pixels a point, which X clients see in points). Before
    // the first frame is written the file holds only the container's start,
    // so the movie starts over at the frame's size: every pixel the desktop
    // gave is kept, none scaled away.
    bool startOverAt(const platform::VideoFrame& frame) {
        if (sws) sws_freeContext(sws);
        sws = nullptr;
        if (swr) swr_free(&swr);
        swrRate = swrChannels = 0;
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&yuv);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        freeIO();
        avformat_free_context(format);
        format = nullptr;
        videoStream = audioStream = nullptr;
        headerWritten = warmedUp = false;
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            lastWriteError = AVERROR(errno);
            failed = true;
            return false;
        }
        if (!openContainer().empty() || !begin(frame)) {
            failed = true;
            return false;
        }
        return true;
    }

    // The encoder the options ask for, set up for real time: HEVC through
    // x265 when the libraries have it, H.264 otherwise (and for camera
    // movies).
    const AVCodec* openVideoCodec(const platform::VideoFrame& frame) {
        if (options.codec == Codec::hevc) {
            if (const AVCodec* hevc = avcodec_find_encoder_by_name("libx265")) {
                allocVideo(hevc, frame);
                // The fastest preset keeps a screen of 1512 x 982 points at
                // its frame rate on two worker threads; latency tuning keeps
                // frames from waiting for ones after them.
                av_opt_set(video->priv_data, "preset", "ultrafast", 0);
                av_opt_set(video->priv_data, "tune", "zerolatency", 0);
                // The first frame after the warm-up starts the movie: a
                // frame forced to intra is then one a player can start at.
                av_opt_set_int(video->priv_data, "forced-idr", 1, 0);
                av_opt_set(video->priv_data, "x265-params", x265Params().c_str(), 0);
                if (avcodec_open2(video, hevc, nullptr) >= 0) {
                    // Set up before the first frame: nothing waits for it.
                    if (options.width > 0 && options.height > 0) warmUp();
                    return hevc;
                }
                avcodec_free_context(&video);
            }
            if (options.log)
                loop->post([log = options.log] { log("screen recording: no HEVC encoder, writing H.264"); });
        }
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!h264) return nullptr;
        allocVideo(h264, frame);
        // Two encoder threads keep up with 720p at 30 frames a second and
        // leave the other cores to the island's own drawing.
        video->thread_count = 2;
        av_opt_set(video->priv_data, "preset", "veryfast", 0);
        av_opt_set(video->priv_data, "tune", "zerolatency", 0);
        if (avcodec_open2(video, h264, nullptr) < 0) return nullptr;
        return h264;
    }

    // A key frame (the first, then one every two seconds) costs several
    // frame times, with the frames behind it waiting: a third worker, where
    // the machine has cores to spare, takes a third off that wait, at a few
    // per cent more work a frame.
    static std::string x265Params() {
        const int workers = std::thread::hardware_concurrency() >= 4 ? 3 : 2;
        return "log-level=error:pools=" + std::to_string(workers) + ":frame-threads=1";
    }

    // Encodes a few grey frames stamped before the movie's start and drops
    // their packets; the first real frame is then forced to a key frame.
    void warmUp() {
        AVFrame* grey = av_frame_alloc();
        if (!grey) return;
        grey->format = video->pix_fmt;
        grey->width = video->width;
        grey->height = video->height;
        if (av_frame_get_buffer(grey, 0) == 0) {
            std::memset(grey->data[0], 16, size_t(grey->linesize[0]) * size_t(grey->height));
            for (int plane : {1, 2})
                std::memset(grey->data[plane], 128,
                            size_t(grey->linesize[plane]) * size_t(grey->height / 2));
            for (int i = 0; i < kWarmUpFrames; ++i) {
                grey->pts = int64_t(i - kWarmUpFrames) * kVideoTimeBase.den / options.frameRate;
                if (avcodec_send_frame(video, grey) < 0) break;
                while (avcodec_receive_packet(video, packet) >= 0) av_packet_unref(packet);
            }
            warmedUp = true;
        }
        av_frame_free(&grey);
    }

    void allocVideo(const AVCodec* codec, const platform::VideoFrame& frame) {
        video = avcodec_alloc_context3(codec);
        // The encoder wants even sizes.
        video->width = frame.width & ~1;
        video->height = frame.height & ~1;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = kVideoTimeBase;
        video->framerate = AVRational{options.frameRate, 1};
        video->gop_size = options.frameRate * 2;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    // Streams are added when the first frame gives the picture size.
    bool begin(const platform::VideoFrame& frame) {
        const AVCodec* codec = openVideoCodec(frame);
        if (!codec) return false;
        videoStream = avformat_new_stream(format, nullptr);
        videoStream->time_base = kVideoTimeBase;
        avcodec_parameters_from_context(videoStream->codecpar, video);
        // The tag QuickTime players expect of HEVC in a movie.
        if (codec->id == AV_CODEC_ID_HEVC) videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

        if (options.audio) {
            const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!aac) return false;
            audio = avcodec_alloc_context3(aac);
            audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
            audio->sample_rate = kAudioRate;
            av_channel_layout_default(&audio->ch_layout, 1);
            audio->bit_rate = 96000;
            audio->time_base = AVRational{1, kAudioRate};
            if (format->oformat->flags & AVFMT_GLOBALHEADER)
                audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(audio, aac, nullptr) < 0) return false;
            audioStream = avformat_new_stream(format, nullptr);
            audioStream->time_base = audio->time_base;
            avcodec_parameters_from_context(audioStream->codecpar, audio);
            fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, kAudioRate);
            sound = av_frame_alloc();
            sound->format = AV_SAMPLE_FMT_FLTP;
            sound->sample_rate = kAudioRate;
            av_channel_layout_default(&sound->ch_layout, 1);
            sound->nb_samples = audio->frame_size;
            if (av_frame_get_buffer(sound, 0) < 0) return false;
        }
        yuv = av_frame_alloc();
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = video->width;
        yuv->height = video->height;
        if (av_frame_get_buffer(yuv, 0) < 0) return false;
        sws = sws_getContext(frame.width, frame.height, AV_PIX_FMT_BGRA, video->width,
                             video->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
        if (!sws) return false;
        swsWidth = frame.width;
        swsHeight = frame.height;
        if (!wrote(avformat_write_header(format, nullptr))) return false;
        headerWritten = true;
        return true;
    }

    // The result of a call that writes the file. Any failure stops the
    // encoding; only one of the file's own writes (which the I/O context
    // keeps) is a write error, not a muxer's refusal.
    bool wrote(int result) {
        if (result >= 0) return true;
        failed = true;
        if (format && format->pb && format->pb->error < 0) lastWriteError = format->pb->error;
        return false;
    }

    bool drain(AVCodecContext* codec, AVStream* stream) {
        while (true) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                failed = true;
                return false;
            }
            if (codec == video && firstTime && packet->pts != AV_NOPTS_VALUE)
                noteWritten(*firstTime + packet->pts * 1'000'000 / kVideoTimeBase.den);
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (!wrote(av_interleaved_write_frame(format, packet))) return false;
        }
    }

    void encode(const platform::VideoFrame& frame) {
        if (!frame.valid()) return;
        gotFrame = true;
        if (!headerWritten) {
            if (!begin(frame)) {
                failed = true;
                return;
            }
        } else if (!firstTime && ((frame.width & ~1) != video->width || (frame.height & ~1) != video->height)) {
            if (!startOverAt(frame)) return;
        }
        if (!firstTime) firstTime = frame.timeMicros;
        // Frames of another size (a camera switched meanwhile) are scaled in.
        if (frame.width != swsWidth || frame.height != swsHeight) {
            sws_freeContext(sws);
            sws = sws_getContext(frame.width, frame.height, AV_PIX_FMT_BGRA, video->width,
                                 video->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                 nullptr, nullptr);
            swsWidth = frame.width;
            swsHeight = frame.height;
        }
        const int64_t pts = (frame.timeMicros - *firstTime) * 9 / 100;
        if (pts <= lastVideoPts) return;
        if (av_frame_make_writable(yuv) < 0) return;
        if ((frame.width & ~1) == video->width && (frame.height & ~1) == video->height) {
            bgraToYuv420(frame.pixels->data(), frame.stride, frame.width, frame.height,
                         {yuv->data[0], yuv->linesize[0], yuv->data[1], yuv->linesize[1], yuv->data[2],
                          yuv->linesize[2]});
        } else {
            const uint8_t* src[1] = {frame.pixels->data()};
            const int srcStride[1] = {frame.stride};
            sws_scale(sws, src, srcStride, 0, frame.height, yuv->data, yuv->linesize);
        }
        yuv->pts = pts;
        yuv->pict_type = warmedUp && pts == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        lastVideoPts = pts;
        if (avcodec_send_frame(video, yuv) < 0) {
            failed = true;
            return;
        }
        if (drain(video, videoStream)) ++*written;
    }

    // How long the picture captured at `capturedMicros` took to reach the
    // file, counted when its packet leaves the encoder (one working on
    // several frames at once hands it out after later frames went in).
    void noteWritten(int64_t capturedMicros) {
        const int64_t age = nowMicros() - capturedMicros;
        if (age > maxAge.load()) maxAge.store(age);
    }

    // See `Options::live`.
    bool late(int64_t queuedAt, bool newerWaits) const {
        return options.live && newerWaits && nowMicros() - queuedAt > 2'000'000 / std::max(options.frameRate, 1);
    }

    void markReady() {
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        readyWake.notify_all();
    }

    void encode(platform::AudioBuffer& buffer) {
        if (!audio || !headerWritten || !firstTime || buffer.frames() == 0) return;
        if (buffer.channels != swrChannels || buffer.sampleRate != swrRate) {
            if (swr) swr_free(&swr);
            AVChannelLayout in{}, out{};
            av_channel_layout_default(&in, buffer.channels);
            av_channel_layout_default(&out, 1);
            if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLTP, kAudioRate, &in,
                                    AV_SAMPLE_FMT_FLT, buffer.sampleRate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                if (swr) swr_free(&swr);
                return;
            }
            swrRate = buffer.sampleRate;
            swrChannels = buffer.channels;
        }
        if (!audioStarted) {
            // Sound starts where it falls in the picture's time line.
            const int64_t offset = buffer.timeMicros - *firstTime;
            if (offset < 0) return;
            audioPts = offset * kAudioRate / 1'000'000;
            audioStarted = true;
        }
        makeSoundSafe(buffer.samples.data(), buffer.samples.size());
        const int outMax = swr_get_out_samples(swr, buffer.frames());
        std::vector<float> converted(size_t(std::max(outMax, 1)));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(buffer.samples.data())};
        const int n = swr_convert(swr, outPlanes, outMax, inPlanes, buffer.frames());
        if (n <= 0) return;
        // Resampling rings past full scale near a step.
        makeSoundSafe(converted.data(), size_t(n));
        av_audio_fifo_write(fifo, reinterpret_cast<void**>(outPlanes), n);
        sendAudio(false);
    }

    void sendAudio(bool flush) {
        while (av_audio_fifo_size(fifo) >= audio->frame_size ||
               (flush && av_audio_fifo_size(fifo) > 0)) {
            if (av_frame_make_writable(sound) < 0) return;
            const int take = std::min(av_audio_fifo_size(fifo), audio->frame_size);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), take);
            if (take < audio->frame_size)
                std::fill_n(reinterpret_cast<float*>(sound->data[0]) + take,
                            audio->frame_size - take, 0.0f);
            sound->pts = audioPts;
            audioPts += audio->frame_size;
            // A frame the encoder refuses is left out of the sound track:
            // the movie goes on without those few milliseconds.
            if (const int refused = avcodec_send_frame(audio, sound); refused < 0) {
                noteRefusedSound(refused);
                continue;
            }
            if (!drain(audio, audioStream)) return;
        }
    }

    void noteRefusedSound(int error) {
        if (soundRefused || !options.log) return;
        soundRefused = true;
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_make_error_string(text, sizeof text, error);
        loop->post([log = options.log, line = std::string("recording: the sound encoder refused a frame, "
                                                          "left out (") + text + ")"] { log(line); });
    }

    // Flushes the encoders and completes the container: true when the file
    // is whole and closed.
    bool complete() {
        if (!format) return false;
        bool ok = headerWritten && !failed;
        if (ok) {
            if (audio && audioStarted) sendAudio(true);
            if (audio) {
                avcodec_send_frame(audio, nullptr);
                ok = drain(audio, audioStream) && ok;
            }
            avcodec_send_frame(video, nullptr);
            ok = drain(video, videoStream) && ok;
            ok = wrote(av_write_trailer(format)) && ok;
        }
        if (format->pb) {
            avio_flush(format->pb);
            if (format->pb->error < 0) {
                lastWriteError = format->pb->error;
                ok = false;
            }
            freeIO();
        }
        if (fd >= 0) {
            // A file system may tell of a write that failed only here.
            if (::close(fd) != 0) {
                if (lastWriteError == 0) lastWriteError = AVERROR(errno);
                ok = false;
            }
            fd = -1;
        }
        return ok && !failed;
    }

    // What could not be completed is kept under a name that says so, never
    // over a file of that name; a file that never received a frame holds
    // nothing worth keeping and goes, and so does one that is still empty
    // (a disk full from the start took no byte of its frames).
    void setAside() {
        struct stat now {};
        if (!isOurs(options.path, made) || ::lstat(options.path.c_str(), &now) != 0) return;
        if (!gotFrame || now.st_size == 0) {
            ::unlink(options.path.c_str());
            return;
        }
        auto kept = options.path;
        kept.replace_filename(options.path.stem().string() + options.incompleteSuffix +
                              options.path.extension().string());
        for (int n = 1; n <= kNameTries; ++n) {
            const auto candidate = numbered(kept, n);
            if (::renameat2(AT_FDCWD, options.path.c_str(), AT_FDCWD, candidate.c_str(),
                            RENAME_NOREPLACE) == 0 ||
                errno != EEXIST)
                return;
        }
    }

    void reportWriteError() {
        const WriteError kind = lastWriteError == AVERROR(ENOSPC) || lastWriteError == AVERROR(EDQUOT)
                                    ? WriteError::diskFull
                                    : WriteError::other;
        std::function<void(WriteError)> report;
        {
            std::lock_guard lock(mutex);
            report = onWriteError;
        }
        loop->post([report, kind] {
            if (report) report(kind);
        });
    }

    void run() {
        // Every write error, of the header, a packet or the trailer, is
        // reported as soon as it happens, and before the answer of `finish`.
        bool reported = false;
        auto reportOnce = [&] {
            if (lastWriteError == 0 || reported) return;
            reported = true;
            reportWriteError();
        };
        // An encoder told the picture size is set up before the first frame
        // comes: setting one up takes longer than frames may wait. Its
        // header is then written before capture starts.
        if (options.width > 0 && options.height > 0) {
            platform::VideoFrame size;
            size.width = options.width;
            size.height = options.height;
            if (!begin(size)) failed = true;
            reportOnce();
        }
        markReady();
        while (true) {
            std::variant<platform::VideoFrame, platform::AudioBuffer> item;
            int64_t queuedAt = 0;
            bool newerWaits = false;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return !queue.empty() || finishing; });
                if (queue.empty()) break;
                item = std::move(queue.front());
                queue.pop_front();
                if (item.index() == 0) {
                    newerWaits = --queuedFrames > 0;
                    queuedAt = videoQueuedAt.front();
                    videoQueuedAt.pop_front();
                } else {
                    --queuedAudio;
                }
            }
            if (failed) continue;
            if (auto* frame = std::get_if<platform::VideoFrame>(&item)) {
                if (late(queuedAt, newerWaits)) {
                    ++*dropped;
                    continue;
                }
                encode(*frame);
            }
            else encode(std::get<platform::AudioBuffer>(item));
            reportOnce();
        }
        std::optional<std::filesystem::path> result;
        const bool whole = complete();
        reportOnce();
        if (whole) result = options.path;
        else setAside();
        std::function<void(std::optional<std::filesystem::path>)> answer;
        {
            std::lock_guard lock(mutex);
            if (!abandoned) answer = std::move(done);
        }
        if (answer) loop->post([answer = std::move(answer), result] { answer(result); });
    }
};

std::unique_ptr<MovieWriter> FFmpegMovieWriter::open(rt::MainLoop& loop, Options options,
                                                     std::string* error) {
    // The libraries report their statistics on standard error otherwise.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    auto impl = std::make_shared<Impl>(loop, std::move(options));
    // A failed open has removed what it made, and nothing else.
    if (!impl->openFile(error)) return nullptr;
    std::unique_ptr<MovieWriter> writer(new FFmpegMovieWriter(impl));
    impl->thread = std::thread([impl] { impl->run(); });
    return writer;
}

FFmpegMovieWriter::FFmpegMovieWriter(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

FFmpegMovieWriter::~FFmpegMovieWriter() {
    bool waitForIt = false;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->finishing) impl_->abandoned = true;
        impl_->finishing = true;
        // With nothing left to encode, the thread only closes the encoder and
        // the file: quick, and waited for, since the process may be about to
        // exit under an encoder that is still setting up its own threads.
        waitForIt = impl_->queue.empty();
    }
    impl_->wake.notify_all();
    // Otherwise the encoder thread finishes the file on its own; it holds
    // the state. So it does when the last owner let go on that very thread
    // (an answer dropped there because its loop was gone).
    if (waitForIt && impl_->thread.get_id() != std::this_thread::get_id()) impl_->thread.join();
    else impl_->thread.detach();
}

void FFmpegMovieWriter::setOnWriteError(std::function<void(WriteError)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->onWriteError = std::move(handler);
}

const std::filesystem::path& FFmpegMovieWriter::path() const { return impl_->options.path; }

int64_t FFmpegMovieWriter::droppedFrames() const { return impl_->dropped->load(); }

int64_t FFmpegMovieWriter::writtenFrames() const { return impl_->written->load(); }

int64_t FFmpegMovieWriter::maxFrameAgeMicros() const { return impl_->maxAge.load(); }

void FFmpegMovieWriter::waitUntilReady(std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    impl_->readyWake.wait_for(lock, limit, [&] { return impl_->ready; });
}

void FFmpegMovieWriter::push(const platform::VideoFrame& frame) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->finishing) return;
        if (impl_->queuedFrames >= impl_->options.queueDepth) {
            ++*impl_->dropped;
            return;
        }
        impl_->queue.emplace_back(frame);
        // A capture stamp on this clock from the last second is believed: a
        // frame that came late (a burst the producer held at the start) has
        // already waited.
        const int64_t now = nowMicros();
        const bool stamped = frame.timeMicros <= now && now - frame.timeMicros < 1'000'000;
        impl_->videoQueuedAt.push_back(stamped ? frame.timeMicros : now);
        ++impl_->queuedFrames;
    }
    impl_->wake.notify_one();
}

void FFmpegMovieWriter::push(const platform::AudioBuffer& buffer) {
    if (!impl_->options.audio) return;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->finishing || impl_->queuedAudio >= kAudioQueueDepth) return;
        impl_->queue.emplace_back(buffer);
        ++impl_->queuedAudio;
    }
    impl_->wake.notify_one();
}

void FFmpegMovieWriter::finish(std::function<void(std::optional<std::filesystem::path>)> done) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->finishing) return;
        impl_->finishing = true;
        impl_->done = std::move(done);
    }
    impl_->wake.notify_all();
}

}  // namespace creator
