#pragma once
// The cameras of a Linux machine: the video capture nodes the kernel lists
// in /sys/class/video4linux, and a camera counts as running somewhere while
// a process of this user holds its /dev/video<N> open (seen among the
// process's /proc/<pid>/fd links).
//
// - A camera is a node whose "index" is 0 (or absent): a webcam's further
//   nodes (its metadata stream) are not cameras of their own. Its identifier
//   is N; its name is the node's "name", or none.
// - The kernel tells no one when a node is opened, so the state is scanned
//   every `interval` on a worker queue while any listener is held, and once
//   when the object is made; only the user's own processes are looked at
//   (others' descriptors are not ours to read, even where we could).
// - Reads answer from the last scan; listeners run on the main thread after
//   the change is visible to reads (the device list's first, then each
//   camera whose running state changed). Main thread only.
// - The roots stand for /proc, /sys/class/video4linux and /dev, so tests
//   point them at folders of their own; a descriptor's link names its file
//   as the kernel resolves it, and counts when it is <dev>/video<N>.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Cameras.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"

namespace platform {

class ProcCameras : public Cameras {
public:
    struct Roots {
        std::filesystem::path proc = "/proc";
        std::filesystem::path video4linux = "/sys/class/video4linux";
        std::filesystem::path dev = "/dev";
    };
    struct Camera {
        CameraID id = 0;
        std::optional<std::string> name;
        // The processes holding it open, by their command names, sorted.
        std::vector<std::string> users;
        // And by their process ids, in order.
        std::vector<int> holders;
        bool operator==(const Camera&) const = default;
    };
    // At most this many processes and descriptors per process are looked at
    // in one scan, and names are cut to this many bytes.
    static constexpr size_t maxProcesses = 32768;
    static constexpr size_t maxDescriptors = 65536;
    static constexpr size_t maxName = 128;

    // One look at the machine, in camera order. Any thread; blocking.
    static std::vector<Camera> scan(const Roots& roots, uid_t user);

    // The machine's own roots, scanned every 3 s for this user.
    explicit ProcCameras(rt::MainLoop& loop);
    ProcCameras(rt::MainLoop& loop, Roots roots, rt::Duration interval, uid_t user = ::geteuid());
    ~ProcCameras() override;
    ProcCameras(const ProcCameras&) = delete;
    ProcCameras& operator=(const ProcCameras&) = delete;

    std::optional<std::vector<CameraID>> devices() const override;
    std::optional<std::string> name(CameraID camera) const override;
    std::optional<uint32_t> isRunningSomewhere(CameraID camera) const override;
    std::vector<int> holders(CameraID camera) const override;
    Listener addDevicesListener(std::function<void()> handler) override;
    Listener addRunningListener(CameraID camera, std::function<void()> handler) override;

    // The applications that hold the camera open now (command names).
    std::vector<std::string> users(CameraID camera) const;
    // Scans again now (off the main thread); the answer lands as a timer's.
    void refresh();
    // For tests: scans answered so far.
    size_t scans() const { return scans_; }

private:
    using Handler = std::function<void()>;
    void scanned(std::vector<Camera> cameras);
    void updateTimer();
    bool hasListeners() const;

    rt::MainLoop& loop_;
    Roots roots_;
    rt::Duration interval_;
    uid_t user_;
    std::vector<Camera> cameras_;
    bool scanning_ = false;
    size_t scans_ = 0;
    // Listeners by the camera they watch; key -1 is the device list.
    std::multimap<int64_t, std::weak_ptr<Handler>> listeners_;
    rt::Timer timer_;
    rt::SerialQueue queue_{"app.velkanotch.cameras"};
    rt::Lifetime lifetime_;
};

}  // namespace platform
