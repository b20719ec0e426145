#pragma once
// Another program's copy on a Wayland compositor with wlr-data-control (sway),
// made as Qt's data source makes it: on a connection and a thread of its own,
// each paste gets the whole text from one blocking write(), and it offers
// whatever types it is given. `socket` is the compositor's socket by its
// full path (a test desktop's lies under its base folder, reachable from
// outside its namespace). The copy is served until the copier goes.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rt/Process.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace testsupport {

class OneWriteCopier {
public:
    OneWriteCopier(const std::string& socket, std::string text, const std::vector<std::string>& types)
        : text_(std::move(text)) {
        rt::ignoreSigpipe();
        display_ = wl_display_connect(socket.c_str());
        if (!display_) return;
        static const wl_registry_listener globals = {
            [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
                auto* self = static_cast<OneWriteCopier*>(data);
                if (std::string_view(interface) == wl_seat_interface.name && !self->seat_)
                    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                if (std::string_view(interface) == zwlr_data_control_manager_v1_interface.name)
                    self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
                        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
            },
            [](void*, wl_registry*, uint32_t) {},
        };
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &globals, this);
        wl_display_roundtrip(display_);
        if (!seat_ || !manager_) return;
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
        // The compositor offers every selection to this device too, ours
        // among them: each offer is kept to be let go with the copier (one
        // let go inside its own announcement stays allocated).
        static const zwlr_data_control_device_v1_listener offers = {
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
                static_cast<OneWriteCopier*>(data)->offers_.push_back(offer);
            },
            [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
            [](void*, zwlr_data_control_device_v1*) {},
            [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
        };
        zwlr_data_control_device_v1_add_listener(device_, &offers, this);
        source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
        static const zwlr_data_control_source_v1_listener answers = {
            [](void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
                auto* self = static_cast<OneWriteCopier*>(data);
                self->wrote_ = ::write(fd, self->text_.data(), self->text_.size());
                ::close(fd);
            },
            [](void*, zwlr_data_control_source_v1*) {},
        };
        zwlr_data_control_source_v1_add_listener(source_, &answers, this);
        for (const auto& type : types) zwlr_data_control_source_v1_offer(source_, type.c_str());
        zwlr_data_control_device_v1_set_selection(device_, source_);
        if (wl_display_roundtrip(display_) < 0) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                wl_display_flush(display_);
                pollfd p{wl_display_get_fd(display_), POLLIN, 0};
                if (::poll(&p, 1, 100) > 0 && wl_display_dispatch(display_) < 0) return;
            }
        });
    }
    ~OneWriteCopier() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto* offer : offers_) zwlr_data_control_offer_v1_destroy(offer);
        if (source_) zwlr_data_control_source_v1_destroy(source_);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }
    bool copied() const { return thread_.joinable(); }
    // What the last write() returned.
    ssize_t wrote() const { return wrote_; }

private:
    std::string text_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_source_v1* source_ = nullptr;
    // Touched by whoever dispatches: the constructor, then the thread.
    std::vector<zwlr_data_control_offer_v1*> offers_;
    std::atomic<ssize_t> wrote_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace testsupport
