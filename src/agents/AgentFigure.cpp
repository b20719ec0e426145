/*
 * Draws an agent's avatar and animates the pixel figure. The outer body picks by agent kind
 * between an animated figure, an application icon and a plain symbol. The figure's own body sets
 * up a timeline; each tick works out a pose from the session and the clock and hands it to the
 * painter, which fills sprite runs and overlay glyphs on a canvas larger than the view. The icon's
 * path is shared by the whole process, so a body built before the lookup has stored it gets the
 * symbol instead.
 */
#include "agents/AgentFigure.h"

#include "island/IconView.h"

#include <cmath>
#include <mutex>

#include "island/LevelMeter.h"
#include "platform/Workspace.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Path.h"
#include "ui/drawing/Shape.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace agents {

namespace {

using Agent = AgentMonitor::Agent;
using Overlay = ClawdAnimation::Overlay;

// The state's start for a figure without a session: far in the past.
const rt::WallTime longAgo = rt::WallTime{} + std::chrono::seconds(978307200);

// The blank sixth row is what separates the hook from the dot.
const char* const questionGlyph[] = {".XXX.", "X...X", "....X", "..XX.", "..X..", ".....", "..X.."};
const char* const zeeGlyph[] = {"XXXX", "..X.", ".X..", "XXXX"};

std::optional<std::filesystem::path>& codexIconFile() {
    static std::optional<std::filesystem::path> file;
    return file;
}

// Each lit cell gets a shadow half a cell right and down. Cells go left to right, top to bottom,
// so the neighbours a shadow reaches are painted after it and cover it; another order would darken
// lit cells.
template <size_t N>
void drawGlyph(ui::GraphicsContext& g, const char* const (&rows)[N], double x, double y, double p,
               double opacity) {
    const ui::Color light = ui::Color::ofWhite(0.74, opacity);
    const ui::Color shadow = ui::Color::ofWhite(0.3, opacity);
    for (size_t r = 0; r < N; ++r) {
        for (size_t c = 0; rows[r][c]; ++c) {
            if (rows[r][c] != 'X') continue;
            const double px = x + static_cast<double>(c) * p, py = y + static_cast<double>(r) * p;
            g.fill(ui::Path().addRect({px + p / 2, py + p / 2, p, p}), shadow);
            g.fill(ui::Path().addRect({px, py, p + 0.2, p + 0.2}), light);
        }
    }
}

}  // namespace

// The first application found ends the search, even when it yields no icon file; the second id is
// tried only if the first is not installed. Later calls do nothing, whatever workspace they pass.
void AgentFigure::findCodexIcon(const platform::Workspace& workspace) {
    static std::once_flag once;
    std::call_once(once, [&workspace] {
        for (const char* id : {"com.openai.codex", "com.openai.chat"}) {
            if (auto app = workspace.urlForApplication(id)) {
                auto icon = workspace.iconForFile(*app);
                if (!icon.imageFile.empty()) codexIconFile() = icon.imageFile;
                return;
            }
        }
    });
}

ui::View AgentFigure::body() const {
    using namespace ui;
    switch (agent) {
        case Agent::claude:
            return View(ClawdFigure{state, session})
                .frame(centered ? 1.5 * size : 2.1 * size, size);
        case Agent::codex:
            // Both the stored path and a loaded image are needed; if either is missing, control
            // drops to the symbol below.
            if (const auto& file = codexIconFile())
                if (auto icon = island::iconImage(*file))
                    return icon->resizable().interpolation(Interpolation::high).frame(size, size);
            return Image("chevron.left.forwardslash.chevron.right")
                .font(0.55 * size, FontWeight::bold)
                .foregroundColor(Color::white)
                .frame(size, size)
                .background(Color::ofWhite(0.18), RoundedRectangle(0.25 * size));
        case Agent::other:
            break;
    }
    return Image("cpu")
        .font(0.6 * size, FontWeight::semibold)
        .foregroundColor(Color::white.opacity(0.8))
        .frame(size, size);
}

// The session's request counts as asking only when it carries questions; a plain permission
// request does not.
ClawdAnimation::Pose ClawdFigure::pose(AgentMonitor::State state,
                                       const std::optional<AgentMonitor::Session>& session,
                                       rt::WallTime now) {
    if (!session)
        return ClawdAnimation::pose(state, std::nullopt, longAgo, false, std::nullopt,
                                    rt::WallTime::min(), ClawdAnimation::music, "", now);
    const bool asking = session->request && !session->request->questions.empty();
    return ClawdAnimation::pose(state, session->previous, session->stateSince, asking,
                                session->reaction, session->reactionAt, ClawdAnimation::music,
                                session->id, now);
}

ui::View ClawdFigure::body() const {
    using namespace ui;
    // Copies, because the returned view holds the closures and they can run after this figure is
    // gone.
    const auto shownState = state;
    const auto shownSession = session;
    // Fixed when the body is built, so the frame rate and the hop follow a change of music only at
    // the next build, while the pose reads the music at each tick.
    const bool dancing = ClawdAnimation::music.has_value() && state == AgentMonitor::State::working;
    return GeometryReader([shownState, shownSession, dancing](const GeometryProxy& proxy) {
        const double w = proxy.size.width, h = proxy.size.height;
        // The figure is 16 units high. The canvas reaches 14 units further left, 6 right and 22
        // up, which leaves room for overlays and hops without changing the layout. Hit testing is
        // off because that margin would otherwise catch clicks meant for its neighbours.
        const double u = h / 16;
        return TimelineView(
                   TimelineSchedule::animation(dancing ? 1.0 / 30 : 1.0 / 14),
                   [shownState, shownSession, dancing, u](const TimelineContext& context) {
                       const auto pose = ClawdFigure::pose(shownState, shownSession, context.date);
                       // Hops by one sprite pixel while the beat pulse is above 0.4.
                       const double lift =
                           dancing && island::LevelMeter::shared().beatPulse(context.date) > 0.4
                               ? u
                               : 0;
                       // Counted from a fixed moment rather than from the view's creation, so a
                       // rebuilt view continues the overlay motion without a jump.
                       const double time = rt::toSeconds(context.date - longAgo);
                       return Canvas([pose, u, time](GraphicsContext& g, Size size) {
                                  ClawdFigure::draw(pose, g, {size.width, size.height}, u, time);
                              })
                           .offset(0, -lift);
                   })
            .frame(w + 20 * u, h + 22 * u)
            .offset(-14 * u, -22 * u)
            .allowsHitTesting(false);
    });
}

void ClawdFigure::draw(const ClawdAnimation::Pose& pose, ui::GraphicsContext& g, rt::Size size,
                       double u, double time) {
    const ClawdSprite* sprite = pose.sprite;
    // Without a valid frame nothing is painted, not even the overlay.
    if (!sprite || pose.frame < 0 || pose.frame >= static_cast<int>(sprite->frames.size())) return;
    const auto& box = sprite->box;
    // The 6 units taken off are the canvas's right margin, so the box ends at the view's right
    // edge and stands on its bottom edge.
    const double boxLeft = size.width - 6 * u - box.width * u;
    const double boxTop = size.height - box.height * u;
    const int lastColor = static_cast<int>(sprite->colors.size()) - 1;
    // Mirrored left to right about the box.
    for (const auto& run : sprite->frames[static_cast<size_t>(pose.frame)]) {
        if (lastColor < 0) break;
        // With box.x 0, box.width 10 and a run of length 3 at x 2, this gives 5: columns 2 to 4
        // land on 5 to 7.
        const double x = boxLeft + (box.x + box.width - run.x - run.length) * u;
        const double y = boxTop + (run.y - box.y) * u;
        // The extra 0.3 point closes hairline gaps between neighbouring runs.
        g.fill(ui::Path().addRect({x, y, run.length * u + 0.3, u + 0.3}),
               sprite->colors[static_cast<size_t>(std::min(run.color, lastColor))]);
    }
    switch (pose.overlay) {
        case Overlay::question: {
            const double p = 1.1 * u;
            // Bobs 0.8 units up and down, about once every two seconds.
            drawGlyph(g, questionGlyph, boxLeft + 17 * u,
                      boxTop - 7.6 * p + 0.8 * u * std::sin(3.2 * time), p, 1);
            break;
        }
        case Overlay::sleep:
            for (int k = 0; k < 3; ++k) {
                double whole;
                // Three glyphs run the same 2.4 s cycle a third apart, with f as the position in
                // it. At time 1.2 the second has f = 1/3 + 1/2 = 0.83.
                const double f = std::modf(k / 3.0 + time / 2.4, &whole);
                // Fades in over the first 15 % and out over the rest; opacity is 0 at both ends,
                // which hides the jump back to the start.
                const double opacity = f < 0.15 ? f / 0.15 : 1 - (f - 0.15) / 0.85;
                const double p = (0.6 + 0.45 * f) * u;
                drawGlyph(g, zeeGlyph, boxLeft + (17 + 8 * f) * u, boxTop - (0.5 + 4.5 * f) * u, p,
                          opacity);
            }
            break;
        case Overlay::none:
            break;
    }
}

}  // namespace agents
