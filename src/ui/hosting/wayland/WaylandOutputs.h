#pragma once
// The compositor's outputs as a surface placed on them needs them: each
// wl_output with xdg_output's logical rectangle (else its position and mode
// divided by its scale), followed as outputs come, change and go on a
// shared connection.
//
// - `outputs` lists those whose first batch of properties is in, in the
//   order the compositor announced them.
// - `changed` runs after each batch (`wl_output.done`) and after an output
//   went, from the loop, never inside a call made here.
// - Sizes beyond any output are not taken (a mode of more than 16384 x 8
//   pixels, a scale of more than 8).
// - Main thread only; made once the connection is ready.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop/wayland/WaylandConnection.h"
#include "ui/hosting/wayland/LayerPlacement.h"

struct wl_output;
struct zxdg_output_manager_v1;

namespace ui {

class WaylandOutputs {
public:
    static constexpr int kMostPoints = 16384;
    static constexpr int kMostScale = 8;

    WaylandOutputs(platform::WaylandConnection& connection, std::function<void()> changed);
    ~WaylandOutputs();
    WaylandOutputs(const WaylandOutputs&) = delete;
    WaylandOutputs& operator=(const WaylandOutputs&) = delete;

    const std::vector<WaylandOutput>& outputs() const { return outputs_; }
    // The proxy of the output of this registry name; null when it is gone.
    wl_output* proxy(uint32_t name) const;

    struct Output;

private:
    void add(const platform::WaylandConnection::Global& global);
    void remove(uint32_t name);
    void watchLogical(Output& output);
    void update();
    friend struct WaylandOutputsListeners;

    platform::WaylandConnection& connection_;
    std::function<void()> changed_;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    std::vector<std::unique_ptr<Output>> all_;
    std::vector<WaylandOutput> outputs_;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace ui
