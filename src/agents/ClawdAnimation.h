#pragma once
// What the Claude figure shows at a moment: a sprite, a frame and an overlay
// glyph, chosen from the session's state and history, whether the waiting
// request is a question, the music it may dance to, a per-session seed and
// the time. Pure: the figure asks again on every animation tick.
//
// The tables (sprites, clips, word lists) are built once, on first use, and
// never change. `music` is the one mutable value; main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentMonitor.h"
#include "agents/ClawdSprite.h"
#include "rt/MainLoop.h"

namespace agents {

class ClawdAnimation {
public:
    using State = AgentMonitor::State;
    using Reaction = AgentMonitor::Reaction;

    enum class Groove {
        dance,
        hula,
        breakdance,
        sway,
        meditate,
        dizzy,
        dertli,
        headbang,
        guitar,
        acoustic,
        drums,
        pump,
        conduct,
        halay,
        belly,
    };
    static const std::vector<Groove>& allGrooves();

    struct Music {
        Groove groove = Groove::dance;
        rt::WallTime since{};  // the dance is timed from here
        friend bool operator==(const Music&, const Music&) = default;
    };

    struct Clip {
        const ClawdSprite* sprite = nullptr;
        int start = 0;
        int end = 0;  // inclusive
        double fps = 12;
        double duration() const { return (end - start + 1) / fps; }
        // Played once: holds its last frame after its end.
        int once(double t) const;
        // Looping from its start.
        int looping(double t) const;
    };

    enum class Overlay { none, question, sleep };

    struct Pose {
        const ClawdSprite* sprite = nullptr;
        int frame = 0;
        Overlay overlay = Overlay::none;
        friend bool operator==(const Pose&, const Pose&) = default;
    };

    // The dance of the song that plays, kept by the island controller.
    static inline std::optional<Music> music;
    // Stores the dance chosen now: none clears it; the groove already
    // danced keeps its start, so the dance does not begin again.
    static void setGroove(std::optional<Groove> groove, rt::WallTime now);

    // Sprites, each decoded once.
    static const ClawdSprite& laptop();
    static const ClawdSprite& desktop();
    static const ClawdSprite& lookingAround();
    static const ClawdSprite& pointing();
    static const ClawdSprite& jumpingHappy();
    static const ClawdSprite& confetti();
    static const ClawdSprite& excited();
    static const ClawdSprite& lightbulb();
    static const ClawdSprite& disappointed();
    static const ClawdSprite& dancingHappy();
    static const ClawdSprite& hula();
    static const ClawdSprite& breakDancing();
    static const ClawdSprite& swaying();
    static const ClawdSprite& meditating();
    static const ClawdSprite& dizzy();
    static const ClawdSprite& thinking();
    static const ClawdSprite& waving();
    static const ClawdSprite& facepalm();
    static const ClawdSprite& dertliSprite();
    static const ClawdSprite& guitarSprite();
    static const ClawdSprite& acousticSprite();
    static const ClawdSprite& conductorSprite();
    static const ClawdSprite& bellySprite();
    static const ClawdSprite& sleeping();
    static const ClawdSprite& headbangSprite();
    static const ClawdSprite& pumpSprite();
    static const ClawdSprite& drumsSprite();
    static const ClawdSprite& halaySprite();

    struct Clips {
        Clip laptopIn, laptopLoop, laptopOut, desktopIn, desktopLoop, desktopOut, lookAround,
            standing, point, idea, celebrate, asleep, hop, excitedPick, sad, ponder, wave, oops,
            danceIn, danceLoop, hulaLoop, breakIn, breakLoop, swayLoop, meditateIn, meditateLoop,
            dizzyLoop, dertliLoop, headbangLoop, pumpLoop, guitarLoop, acousticLoop, drumsLoop,
            conductLoop, halayLoop, bellyLoop;
    };
    static const Clips& clips();

    struct Moves {
        const Clip* intro = nullptr;  // played once
        const Clip* loop = nullptr;
    };
    static Moves moves(Groove groove);
    static std::vector<const Clip*> reactionClips(Reaction reaction);

    static Pose pose(State state, std::optional<State> previous, rt::WallTime since, bool asking,
                     std::optional<Reaction> reaction, rt::WallTime reactionAt,
                     const std::optional<Music>& music, std::string_view seed, rt::WallTime now);

    // h = (h * 31 + scalar) mod 65536 over the text's Unicode scalars.
    static int stableHash(std::string_view text);

    // The dance for a song, or none for spoken audio.
    static std::optional<Groove> groove(std::string_view genre, std::string_view title,
                                        std::string_view album,
                                        const std::optional<std::string>& bundleID);
    // Lower case, dotless i as i, no diacritics, words of letters, marks and
    // numbers joined by single spaces, with one space before and after.
    static std::string words(std::string_view text);
};

}  // namespace agents
