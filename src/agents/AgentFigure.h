#pragma once
// The agent avatar every agent view shows: the animated pixel figure for
// Claude sessions, the Codex application's icon (or a code symbol) for
// Codex, a processor symbol for any other agent.
#include <optional>

#include "agents/AgentMonitor.h"
#include "agents/ClawdAnimation.h"
#include "ui/core/View.h"
#include "ui/drawing/Canvas.h"

namespace agents {

namespace ClawdColor {
// The agent cards' accent colour.
inline constexpr ui::Color value{0.85, 0.47, 0.34, 1};
}  // namespace ClawdColor

struct AgentFigure {
    AgentMonitor::Agent agent = AgentMonitor::Agent::claude;
    AgentMonitor::State state = AgentMonitor::State::working;
    double size = 15;  // the height, and the side of the square avatars
    std::optional<AgentMonitor::Session> session;
    // True: the figure fills a box 1.5 x size wide; false leaves room to its
    // left (2.1 x size) for the parts of the sprite outside its body.
    bool centered = false;

    ui::View body() const;

    // Looks the Codex application's icon up once per process; until then,
    // or when neither application is installed, Codex shows a code symbol.
    static void findCodexIcon(const platform::Workspace& workspace);
};

struct ClawdFigure {
    AgentMonitor::State state = AgentMonitor::State::working;
    std::optional<AgentMonitor::Session> session;

    ui::View body() const;

    // The pose for a session (or none) at a moment, with the current music.
    static ClawdAnimation::Pose pose(AgentMonitor::State state,
                                     const std::optional<AgentMonitor::Session>& session,
                                     rt::WallTime now);
    // Paints a pose on a canvas of `size` with pixel unit `unit`; `time` in
    // seconds drives the overlay glyphs.
    static void draw(const ClawdAnimation::Pose& pose, ui::GraphicsContext& g, rt::Size size,
                     double unit, double time);
};

}  // namespace agents
