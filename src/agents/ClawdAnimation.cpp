/*
 * Works out which sprite frame the figure shows at a given time. pose derives it from the state,
 * the state's start, a reaction, the music and the current time, and stores no progress, so equal
 * arguments give equal frames however often it is drawn. Clips are frame ranges within sprites;
 * both are built on first use and kept for the rest of the program, which lets poses and moves
 * hold plain pointers to them. setGroove records the groove and its start, the form in which pose
 * takes its music.
 */
#include "agents/ClawdAnimation.h"

#include <algorithm>
#include <cmath>

#include "rt/Text.h"

namespace agents {

namespace {

// The clocks count in nanoseconds, so a time within a tick of a clip's end
// counts as its end.
constexpr double tick = 1e-9;

// Used for the phase changes in pose. For an end of 1.25, a time of 1.2499999995 already counts as
// over, so rounding cannot hold a finished clip for one more drawing.
bool before(double t, double end) {
    return t < end - tick;
}

// Negative when the clock was set back past from; wholeFrames then keeps the frame count at zero.
double secondsBetween(rt::WallTime from, rt::WallTime to) {
    return rt::toSeconds(to - from);
}

int wholeFrames(double t, double fps) {
    // Truncated toward zero, never negative (a clock set back).
    return std::max(static_cast<int>(std::trunc(t * fps)), 0);
}

}  // namespace

// Each function builds its sprite on the first call and returns the same object afterwards. Clips
// store the address of that object, so it must stay a static and not become a returned value.
#define VELKA_SPRITE(name, record)                 \
    const ClawdSprite& ClawdAnimation::name() {    \
        static const ClawdSprite sprite(record()); \
        return sprite;                             \
    }
VELKA_SPRITE(laptop, ClawdSpriteData::laptop)
VELKA_SPRITE(desktop, ClawdSpriteData::desktop)
VELKA_SPRITE(lookingAround, ClawdSpriteData::lookingAround)
VELKA_SPRITE(pointing, ClawdSpriteData::pointing)
VELKA_SPRITE(jumpingHappy, ClawdSpriteData::jumpingHappy)
VELKA_SPRITE(confetti, ClawdSpriteData::confetti)
VELKA_SPRITE(excited, ClawdSpriteData::excited)
VELKA_SPRITE(lightbulb, ClawdSpriteData::lightbulb)
VELKA_SPRITE(disappointed, ClawdSpriteData::disappointed)
VELKA_SPRITE(dancingHappy, ClawdSpriteData::dancingHappy)
VELKA_SPRITE(hula, ClawdSpriteData::hula)
VELKA_SPRITE(breakDancing, ClawdSpriteData::breakDancing)
VELKA_SPRITE(swaying, ClawdSpriteData::swaying)
VELKA_SPRITE(meditating, ClawdSpriteData::meditating)
VELKA_SPRITE(dizzy, ClawdSpriteData::dizzy)
VELKA_SPRITE(thinking, ClawdSpriteData::thinking)
VELKA_SPRITE(waving, ClawdSpriteData::waving)
VELKA_SPRITE(facepalm, ClawdSpriteData::facepalm)
VELKA_SPRITE(dertliSprite, ClawdDanceData::dertli)
VELKA_SPRITE(guitarSprite, ClawdDanceData::guitar)
VELKA_SPRITE(acousticSprite, ClawdDanceData::acoustic)
VELKA_SPRITE(conductorSprite, ClawdDanceData::conductor)
VELKA_SPRITE(bellySprite, ClawdDanceData::belly)
VELKA_SPRITE(sleeping, ClawdDanceData::sleeping)
VELKA_SPRITE(headbangSprite, ClawdGrooveData::headbang)
VELKA_SPRITE(pumpSprite, ClawdGrooveData::pump)
VELKA_SPRITE(drumsSprite, ClawdGrooveData::drums)
VELKA_SPRITE(halaySprite, ClawdGrooveData::halay)
#undef VELKA_SPRITE

const std::vector<ClawdAnimation::Groove>& ClawdAnimation::allGrooves() {
    // Kept by hand: a new Groove needs an entry here as well as a case in moves.
    static const std::vector<Groove> all = {
        Groove::dance, Groove::hula,   Groove::breakdance, Groove::sway,   Groove::meditate,
        Groove::dizzy, Groove::dertli, Groove::headbang,   Groove::guitar, Groove::acoustic,
        Groove::drums, Groove::pump,   Groove::conduct,    Groove::halay,  Groove::belly,
    };
    return all;
}

// Plays through and then holds the last frame. For frames 2 to 16 at 12 per second, 0.5 s gives
// frame 8, and 2 s would give 26 and is held at 16.
int ClawdAnimation::Clip::once(double t) const {
    return std::min(end, start + wholeFrames(t, fps));
}

// end is inclusive, hence the + 1. For frames 17 to 33 at 12 per second, 1.5 s is 18 frames on;
// the remainder by 17 is 1, so frame 18 shows. end must not be start - 1, as the remainder would
// then be by zero.
int ClawdAnimation::Clip::looping(double t) const {
    return start + wholeFrames(t, fps) % (end - start + 1);
}

const ClawdAnimation::Clips& ClawdAnimation::clips() {
    static const Clips all = [] {
        auto clip = [](const ClawdSprite& s, int start, int end, double fps) {
            return Clip{&s, start, end, fps};
        };
        // The sprite needs at least one frame; with none, end would be -1 and looping would take a
        // remainder by zero.
        auto whole = [](const ClawdSprite& s, double fps) {
            return Clip{&s, 0, static_cast<int>(s.frames.size()) - 1, fps};
        };
        Clips c;
        // In, loop and out are adjoining ranges of one sprite, so the intro runs into the loop
        // without skipping a frame. Shifting one boundary means shifting its neighbour.
        c.laptopIn = clip(laptop(), 2, 16, 12);
        c.laptopLoop = clip(laptop(), 17, 33, 12);
        c.laptopOut = clip(laptop(), 34, 42, 16);
        c.desktopIn = clip(desktop(), 2, 14, 12);
        c.desktopLoop = clip(desktop(), 15, 75, 12);
        c.desktopOut = clip(desktop(), 76, 87, 16);
        c.lookAround = clip(lookingAround(), 4, 30, 12);
        // A single frame, so it gives the same picture at whatever time it is asked for.
        c.standing = clip(lookingAround(), 0, 0, 12);
        c.point = clip(pointing(), 3, 42, 12);
        c.idea = clip(lightbulb(), 2, 48, 12);
        c.celebrate = clip(confetti(), 2, 33, 12);
        c.asleep = whole(sleeping(), 2);
        c.hop = clip(jumpingHappy(), 3, 20, 14);
        c.excitedPick = clip(excited(), 2, 21, 14);
        c.sad = clip(disappointed(), 2, 42, 12);
        c.ponder = clip(thinking(), 2, 36, 12);
        c.wave = clip(waving(), 3, 16, 12);
        c.oops = clip(facepalm(), 2, 33, 12);
        c.danceIn = clip(dancingHappy(), 4, 5, 12);
        c.danceLoop = clip(dancingHappy(), 6, 38, 12);
        c.hulaLoop = clip(hula(), 7, 48, 12);
        c.breakIn = clip(breakDancing(), 2, 3, 14);
        c.breakLoop = clip(breakDancing(), 4, 148, 14);
        c.swayLoop = clip(swaying(), 6, 23, 12);
        c.meditateIn = clip(meditating(), 2, 9, 12);
        c.meditateLoop = clip(meditating(), 10, 44, 12);
        c.dizzyLoop = clip(dizzy(), 6, 21, 12);
        c.dertliLoop = whole(dertliSprite(), 8);
        c.headbangLoop = whole(headbangSprite(), 12);
        c.pumpLoop = whole(pumpSprite(), 12);
        c.guitarLoop = whole(guitarSprite(), 12);
        c.acousticLoop = whole(acousticSprite(), 10);
        c.drumsLoop = whole(drumsSprite(), 12);
        c.conductLoop = whole(conductorSprite(), 12);
        c.halayLoop = whole(halaySprite(), 12);
        c.bellyLoop = whole(bellySprite(), 12);
        return c;
    }();
    return all;
}

// A null intro means the loop starts at once; loop itself is never null, and pose dereferences it
// unchecked. The pointers lead into the static clips and stay valid.
ClawdAnimation::Moves ClawdAnimation::moves(Groove groove) {
    const Clips& c = clips();
    switch (groove) {
        case Groove::dance:
            return {&c.danceIn, &c.danceLoop};
        case Groove::hula:
            return {nullptr, &c.hulaLoop};
        case Groove::breakdance:
            return {&c.breakIn, &c.breakLoop};
        case Groove::sway:
            return {nullptr, &c.swayLoop};
        case Groove::meditate:
            return {&c.meditateIn, &c.meditateLoop};
        case Groove::dizzy:
            return {nullptr, &c.dizzyLoop};
        case Groove::dertli:
            return {nullptr, &c.dertliLoop};
        case Groove::headbang:
            return {nullptr, &c.headbangLoop};
        case Groove::guitar:
            return {nullptr, &c.guitarLoop};
        case Groove::acoustic:
            return {nullptr, &c.acousticLoop};
        case Groove::drums:
            return {nullptr, &c.drumsLoop};
        case Groove::pump:
            return {nullptr, &c.pumpLoop};
        case Groove::conduct:
            return {nullptr, &c.conductLoop};
        case Groove::halay:
            return {nullptr, &c.halayLoop};
        case Groove::belly:
            return {nullptr, &c.bellyLoop};
    }
    return {nullptr, &c.danceLoop};
}

// The clips play one after another in this order, so hello waves first and then ponders. An empty
// list would let pose go straight on to the working animation.
std::vector<const ClawdAnimation::Clip*> ClawdAnimation::reactionClips(Reaction reaction) {
    const Clips& c = clips();
    switch (reaction) {
        case Reaction::denied:
            return {&c.sad};
        case Reaction::answered:
            return {&c.excitedPick};
        case Reaction::followUp:
            return {&c.hop};
        case Reaction::prompted:
            return {&c.ponder};
        case Reaction::hello:
            return {&c.wave, &c.ponder};
        case Reaction::failed:
            return {&c.oops};
    }
    return {};
}

void ClawdAnimation::setGroove(std::optional<Groove> groove, rt::WallTime now) {
    if (!groove) {
        music.reset();
        return;
    }
    // Repeating the current groove must keep its start time, or each repeated call would throw the
    // dance back to its first frame.
    if (music && music->groove == *groove) return;
    music = Music{*groove, now};
}

// Unlike std::hash, the result is fixed by this code, so a seed gives the same number in each run.
// Starting from 0, "ab" gives 97, then 97 * 31 + 98 = 3105. The remainder keeps h between 0 and
// 65535, so it cannot turn negative.
int ClawdAnimation::stableHash(std::string_view text) {
    int h = 0;
    for (char32_t scalar : rt::utf8ToUtf32(text))
        h = static_cast<int>((static_cast<int64_t>(h) * 31 + scalar) % 65536);
    return h;
}

ClawdAnimation::Pose ClawdAnimation::pose(State state, std::optional<State> previous,
                                          rt::WallTime since, bool asking,
                                          std::optional<Reaction> reaction, rt::WallTime reactionAt,
                                          const std::optional<Music>& music, std::string_view seed,
                                          rt::WallTime now) {
    const Clips& c = clips();
    auto once = [](const Clip& clip, double t, Overlay overlay = Overlay::none) {
        return Pose{clip.sprite, clip.once(t), overlay};
    };
    // The intro's length is taken off the time, so the loop begins at its own first frame. Without
    // an intro that length is 0.
    auto loop = [&](const Clip* intro, const Clip& looping, double t) {
        const double d = intro ? intro->duration() : 0;
        if (intro && before(t, d)) return once(*intro, t);
        return Pose{looping.sprite, looping.looping(t - d), Overlay::none};
    };
    // Repeats one look around followed by 1.5 s of standing, with the question overlay throughout.
    // fmod folds the time since idling began into that cycle.
    auto idle = [&](double u) {
        const double d = c.lookAround.duration();
        const double p = std::fmod(u, d + 1.5);
        if (before(p, d)) return once(c.lookAround, p, Overlay::question);
        return once(c.standing, 0, Overlay::question);
    };

    double t = secondsBetween(since, now);
    // The seed picks the computer: a remainder of 2 means the desktop, otherwise the laptop. "b"
    // hashes to 98 and gets the desktop, "ab" to 3105 and gets the laptop. The in, loop and out
    // clips all use this one choice, so they match.
    const bool desk = stableHash(seed) % 3 == 2;

    // The computer goes away before anything else of a new state.
    if (state != State::working && previous == State::working && !music) {
        const Clip& away = desk ? c.desktopOut : c.laptopOut;
        if (before(t, away.duration())) return once(away, t);
        t -= away.duration();
    }

    switch (state) {
        case State::working: {
            rt::WallTime anchor = since;
            // A reaction may come up to a second before the state it belongs to: with the state
            // starting at 10 s, one from 9.5 s plays and one from 8.9 s is ignored as left over.
            if (reaction && reactionAt >= since - std::chrono::seconds(1)) {
                double r = secondsBetween(reactionAt, now);
                for (const Clip* clip : reactionClips(*reaction)) {
                    if (before(r, clip->duration())) return once(*clip, r);
                    r -= clip->duration();
                }
                // r is now the time since the last clip ended, so now - r is the moment it ended
                // and the intro starts there. A reaction at 9.5 s with 2 s of clips, seen at 13 s,
                // leaves r = 1.5 and an anchor of 11.5. The max stops the anchor from falling
                // before the state's own start.
                anchor = std::max(since, now - rt::seconds(r));
            }
            if (!music)
                return loop(desk ? &c.desktopIn : &c.laptopIn, desk ? c.desktopLoop : c.laptopLoop,
                            secondsBetween(anchor, now));
            const Moves m = moves(music->groove);
            // Starts from whichever came later, the anchor or the music, so a groove chosen in the
            // middle of work still begins with its intro.
            return loop(m.intro, *m.loop, secondsBetween(std::max(anchor, music->since), now));
        }
        case State::approval: {
            const Clip& clip = asking ? c.idea : c.point;
            if (before(t, clip.duration())) return once(clip, t);
            return idle(t - clip.duration());
        }
        case State::input:
            // After an approval the figure goes straight to idling, without a second attention
            // clip.
            if (previous == State::approval) return idle(t);
            if (before(t, c.idea.duration())) return once(c.idea, t);
            return idle(t - c.idea.duration());
        case State::done: {
            if (before(t, c.celebrate.duration())) return once(c.celebrate, t);
            const double t2 = t - c.celebrate.duration();
            if (music) {
                const Moves m = moves(music->groove);
                // now - t2 is the end of the celebration. Music that was already playing starts
                // its dance there, and later music starts at its own time.
                const rt::WallTime start = std::max(music->since, now - rt::seconds(t2));
                return loop(m.intro, *m.loop, secondsBetween(start, now));
            }
            if (before(t2, 2.5)) return once(c.standing, 0);
            // The 2.5 s of standing are taken off, so sleep starts at the loop's first frame.
            return Pose{c.asleep.sprite, c.asleep.looping(t2 - 2.5), Overlay::sleep};
        }
    }
    // Reached only by a state outside the enum.
    return once(c.standing, 0);
}

}  // namespace agents
