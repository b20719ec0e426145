#pragma once
// Tests' side of a private X display: another client that makes windows,
// sets their properties, asks the window manager for what a user's
// program asks for (fullscreen, activation) and changes the server's
// monitors and resources; a program started for the test (openbox), ended
// with the test even when the test dies. Synchronous: tests may wait.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Polls `done` for real until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A program of the test's, with extra environment; its output is dropped.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ChildProgram() { stop(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end && ::waitpid(pid_, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class X11Client {
public:
    explicit X11Client(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~X11Client() { xcb_disconnect(c_); }
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;
    explicit operator bool() const { return screen_ != nullptr; }

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const std::string& name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.data()), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    std::vector<uint32_t> cardinals(xcb_window_t window, const std::string& property) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::vector<uint32_t> out;
        if (r && r->format == 32) {
            auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    // A top-level window owned by `pid` with that class, mapped.
    xcb_window_t window(int16_t x, int16_t y, uint16_t width, uint16_t height, int pid,
                        const std::string& instance = "velka-test", const std::string& className = "VelkaTest") {
        const xcb_window_t w = xcb_generate_id(c_);
        const uint32_t values[] = {screen_->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root(), x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        const uint32_t owner = uint32_t(pid);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &owner);
        // Where the test put it: a window manager places windows without
        // the user's position wherever it likes.
        uint32_t hints[18] = {1 | 2 | 4 | 8, uint32_t(x), uint32_t(y), width, height};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        std::string wmClass = instance + '\0' + className + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        xcb_map_window(c_, w);
        sync();
        return w;
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        sync();
    }

    // As a program asks the window manager (EWMH client messages to the root).
    void fullscreen(xcb_window_t w, bool on) {
        message(w, atom("_NET_WM_STATE"), {on ? 1u : 0u, atom("_NET_WM_STATE_FULLSCREEN"), 0, 1, 0});
    }
    void activate(xcb_window_t w) { message(w, atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0, 0, 0}); }

    // The outputs of the screen.
    std::vector<uint32_t> outputs() {
        auto* r = xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root()), nullptr);
        std::vector<uint32_t> out;
        if (r) {
            const auto* o = xcb_randr_get_screen_resources_current_outputs(r);
            out.assign(o, o + xcb_randr_get_screen_resources_current_outputs_length(r));
        }
        std::free(r);
        return out;
    }

    // A RandR monitor of this client's (it goes with the connection); with
    // an output, it stands in for that output's own monitor. Sent as the
    // protocol has it: the library's request of this version counts its
    // length wrongly.
    void setMonitor(const std::string& name, int16_t x, int16_t y, uint16_t width, uint16_t height, bool primary,
                    std::optional<uint32_t> output = std::nullopt) {
        struct {
            uint8_t major, minor;
            uint16_t length;
            uint32_t window;
            xcb_randr_monitor_info_t info;
            uint32_t output;
        } request;
        std::memset(&request, 0, sizeof request);
        request.window = root();
        request.info.name = atom(name);
        request.info.primary = primary;
        request.info.x = x;
        request.info.y = y;
        request.info.width = width;
        request.info.height = height;
        request.info.width_in_millimeters = width / 4;
        request.info.height_in_millimeters = height / 4;
        request.info.nOutput = output ? 1 : 0;
        request.output = output.value_or(0);
        static const xcb_protocol_request_t kind = {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        struct iovec parts[4];
        parts[2].iov_base = &request;
        parts[2].iov_len = output ? sizeof request : sizeof request - 4;
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &kind);
        sync();
    }
    void deleteMonitor(const std::string& name) {
        xcb_randr_delete_monitor(c_, root(), atom(name));
        sync();
    }
    // The root window's resource text, as xrdb writes it.
    void setResources(const std::string& text) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            uint32_t(text.size()), text.data());
        sync();
    }
    void setCardinals(xcb_window_t w, const std::string& property, const std::vector<uint32_t>& values) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_CARDINAL, 32,
                            uint32_t(values.size()), values.data());
        sync();
    }

private:
    void message(xcb_window_t w, xcb_atom_t type, const std::vector<uint32_t>& data) {
        xcb_client_message_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = type;
        for (size_t i = 0; i < data.size() && i < 5; ++i) e.data.data32[i] = data[i];
        xcb_send_event(c_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&e));
        sync();
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// openbox managing the display, with a home of its own; `runs` once it
// manages a window mapped after it started (it names its desktops a moment
// before it takes new windows).
class TestOpenbox {
public:
    TestOpenbox(const std::string& display, const std::filesystem::path& home)
        : program_({"openbox", "--sm-disable"}, {"DISPLAY=" + display, "HOME=" + home.string()}), client_(display) {}
    bool runs() {
        if (program_.pid() <= 0 || !client_) return false;
        if (!eventually([&] { return !client_.cardinals(client_.root(), "_NET_NUMBER_OF_DESKTOPS").empty(); }))
            return false;
        // A window mapped while it is still starting is never taken: probe
        // again until one is.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto probe = client_.window(0, 0, 10, 10, int(::getpid()), "probe", "Probe");
            auto listed = [&] {
                const auto windows = client_.cardinals(client_.root(), "_NET_CLIENT_LIST");
                return std::find(windows.begin(), windows.end(), probe) != windows.end();
            };
            const bool managed = eventually(listed, std::chrono::milliseconds(500));
            client_.destroy(probe);
            if (managed) return eventually([&] { return !listed(); });
        }
        return false;
    }

private:
    ChildProgram program_;
    X11Client client_;
};

}  // namespace testsupport
