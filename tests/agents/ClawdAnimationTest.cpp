// The figure's pose for each state, reaction, music and time, and the dance
// chosen from a song's words.
#include "agents/ClawdAnimation.h"

#include <gtest/gtest.h>

namespace {

using agents::ClawdAnimation;
using Pose = ClawdAnimation::Pose;
using Overlay = ClawdAnimation::Overlay;
using ClawdState = ClawdAnimation::State;
using ClawdReaction = ClawdAnimation::Reaction;
using Groove = ClawdAnimation::Groove;
using Music = ClawdAnimation::Music;

// A fixed instant, 50 years of 365 days past the clock's zero, so no case depends on the current
// time and negative offsets such as -3 s remain ordinary times.
const rt::WallTime since = rt::WallTime{} + std::chrono::hours(24 * 365 * 50);

rt::WallTime at(double seconds) {
    return since + rt::seconds(seconds);
}

// One call of ClawdAnimation::pose and the pose it must give. The state begins at `since` in every
// row, so a frame can be worked out by hand. Pointing, waving and the light bulb run at 12 frames
// a second: take the seconds since the clip began times 12, round down, and add the clip's first
// frame.
struct PoseCase {
    const char* name;
    ClawdState state;
    // No value means that no earlier state is known. Coming from working, done first puts the
    // workplace away; coming from approval, input skips the light bulb and idles at once.
    std::optional<ClawdState> previous;
    bool asking;
    std::optional<ClawdReaction> reaction;
    // Passed to pose() even when `reaction` is empty; those rows leave it at 0.
    double reactionAt;  // seconds after `since`
    std::optional<Music> music;
    // Has a say in the workplace: the rows with "abc" expect the desktop, both while working and
    // while it is put away.
    std::string seed;
    double now;  // seconds after `since`
    const agents::ClawdSprite& sprite;
    // An index into the whole sprite, not into the clip. A clip may begin past frame 0: pointing
    // starts at 3, so 3.33 s in, it has moved on by 39 and shows frame 42.
    int frame;
    Overlay overlay;
};

// Clips follow one another, each counted from its own start. After hello the wave takes 14 frames
// and pondering 35, and only then does the laptop intro begin at frame 2. A reaction counts from
// its own time, not from the state's: denied at -0.9 s is already 10 frames in when the state
// begins, so frame 2 + 10 = 12 is due, while at -1.1 s it is too old to be played.
TEST(ClawdAnimationTest, PoseForEveryStateAndHistory) {
    using A = ClawdAnimation;
    // The celebration shows confetti from frame 2 for 32 frames at 12 a second, about 2.67 s. Rows
    // add to this length to land in what comes after it.
    const double celebrate = 32.0 / 12;
    const Music dance{Groove::dance, at(0)};
    // Starts 5 s into the state so that rows can look from both sides: at 4 s the dance is held on
    // its first frame, 6, and at 5.5 s it has moved on by 0.5 * 12 = 6 to frame 12.
    const Music laterDance{Groove::sway, at(5)};
    // Several rows sit just before and just at the end of a clip. Pointing lasts 40 frames, so
    // 3.33 s still shows its last one, while 40/12 s already shows looking around at its first,
    // frame 4. That clip then takes 2.25 s, or 27 frames, after which the figure stands on frame
    // 0.
    const PoseCase cases[] = {
        {"pointing until its end",
         ClawdState::approval,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         3.33,
         A::pointing(),
         42,
         Overlay::none},
        {"idle cycle right at the end of pointing",
         ClawdState::approval,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         40.0 / 12,
         A::lookingAround(),
         4,
         Overlay::question},
        {"standing after looking around",
         ClawdState::approval,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         40.0 / 12 + 2.25 + 1,
         A::lookingAround(),
         0,
         Overlay::question},
        {"a question shows the light bulb",
         ClawdState::approval,
         std::nullopt,
         true,
         {},
         0,
         {},
         "",
         1,
         A::lightbulb(),
         14,
         Overlay::none},
        {"input right after approval idles at once",
         ClawdState::input,
         ClawdState::approval,
         false,
         {},
         0,
         {},
         "",
         0.1,
         A::lookingAround(),
         5,
         Overlay::question},
        {"input otherwise shows the light bulb",
         ClawdState::input,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         0.1,
         A::lightbulb(),
         3,
         Overlay::none},
        {"laptop put away first",
         ClawdState::done,
         ClawdState::working,
         false,
         {},
         0,
         {},
         "",
         0.5,
         A::laptop(),
         42,
         Overlay::none},
        {"celebration after the laptop",
         ClawdState::done,
         ClawdState::working,
         false,
         {},
         0,
         {},
         "",
         0.5625,
         A::confetti(),
         2,
         Overlay::none},
        {"desktop put away for seed abc",
         ClawdState::done,
         ClawdState::working,
         false,
         {},
         0,
         {},
         "abc",
         0.7,
         A::desktop(),
         87,
         Overlay::none},
        {"no put-away while music plays",
         ClawdState::done,
         ClawdState::working,
         false,
         {},
         0,
         dance,
         "",
         0,
         A::confetti(),
         2,
         Overlay::none},
        {"standing still after the celebration",
         ClawdState::done,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         celebrate + 1,
         A::lookingAround(),
         0,
         Overlay::none},
        {"asleep 2.6 s after the celebration",
         ClawdState::done,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         celebrate + 2.6,
         A::sleeping(),
         0,
         Overlay::sleep},
        {"asleep half a second later",
         ClawdState::done,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         celebrate + 3.1,
         A::sleeping(),
         1,
         Overlay::sleep},
        {"asleep frames cycle",
         ClawdState::done,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         celebrate + 4.6,
         A::sleeping(),
         0,
         Overlay::sleep},
        {"dancing after the celebration",
         ClawdState::done,
         std::nullopt,
         false,
         {},
         0,
         dance,
         "",
         celebrate + 0.1,
         A::dancingHappy(),
         5,
         Overlay::none},
        {"working on the laptop long after",
         ClawdState::working,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         1000,
         A::laptop(),
         17 + (int(1000 * 12) - 15) % 17,
         Overlay::none},
        {"working at the desktop intro",
         ClawdState::working,
         std::nullopt,
         false,
         {},
         0,
         {},
         "abc",
         0.5,
         A::desktop(),
         8,
         Overlay::none},
        {"hello waves first",
         ClawdState::working,
         std::nullopt,
         false,
         ClawdReaction::hello,
         0,
         {},
         "",
         1,
         A::waving(),
         15,
         Overlay::none},
        {"then ponders",
         ClawdState::working,
         std::nullopt,
         false,
         ClawdReaction::hello,
         0,
         {},
         "",
         14.0 / 12,
         A::thinking(),
         2,
         Overlay::none},
        {"laptop intro after both",
         ClawdState::working,
         std::nullopt,
         false,
         ClawdReaction::hello,
         0,
         {},
         "",
         14.0 / 12 + 35.0 / 12 + 0.01,
         A::laptop(),
         2,
         Overlay::none},
        {"reaction 0.9 s before the state is played",
         ClawdState::working,
         std::nullopt,
         false,
         ClawdReaction::denied,
         -0.9,
         {},
         "",
         0,
         A::disappointed(),
         12,
         Overlay::none},
        {"reaction 1.1 s before the state is ignored",
         ClawdState::working,
         std::nullopt,
         false,
         ClawdReaction::denied,
         -1.1,
         {},
         "",
         0,
         A::laptop(),
         2,
         Overlay::none},
        {"music waits for its own start",
         ClawdState::working,
         std::nullopt,
         false,
         {},
         0,
         laterDance,
         "",
         4,
         A::swaying(),
         6,
         Overlay::none},
        {"music loop from its start",
         ClawdState::working,
         std::nullopt,
         false,
         {},
         0,
         laterDance,
         "",
         5.5,
         A::swaying(),
         12,
         Overlay::none},
        {"a time before the state began gives the first frame",
         ClawdState::approval,
         std::nullopt,
         false,
         {},
         0,
         {},
         "",
         -3,
         A::pointing(),
         3,
         Overlay::none},
    };
    // The sleep rows check a slower clock: at 2.6, 3.1 and 4.6 s after the celebration they expect
    // frames 0, 1 and 0 again, which fits four frames of half a second each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pose pose = ClawdAnimation::pose(c.state, c.previous, since, c.asking, c.reaction,
                                         at(c.reactionAt), c.music, c.seed, at(c.now));
        // Compares addresses, so pose() has to point at the very object the sprite's accessor
        // returns; an equal copy would fail.
        EXPECT_EQ(pose.sprite, &c.sprite);
        // For the laptop at 1000 s the table computes the frame: 12000 frames less 15 of intro
        // leave 11985, which is 705 * 17 exactly, so the loop of 17 is back at its first frame,
        // 17.
        EXPECT_EQ(pose.frame, c.frame);
        EXPECT_EQ(pose.overlay, c.overlay);
    }
}

// For "abc" the usual h * 31 + code gives 96354, and 30818 is that number modulo 65536, so the
// hash keeps 16 bits. "ş" must yield its code point 0x15F, which shows that characters are hashed
// and not UTF-8 bytes.
TEST(ClawdAnimationTest, SeedHash) {
    EXPECT_EQ(ClawdAnimation::stableHash("abc"), 30818);
    EXPECT_EQ(ClawdAnimation::stableHash(""), 0);
    EXPECT_EQ(ClawdAnimation::stableHash("ş"), 0x15F);
}

// Text is lowered, accents are folded to plain letters and punctuation turns into spaces, with one
// space kept at each end. That lets a whole word be found by searching for it with its spaces,
// such as " rap ", even at the start or end. Both "I" and "ı" must become "i", or FASIL and Fasıl
// would differ.
TEST(ClawdAnimationTest, WordsOfASong) {
    EXPECT_EQ(ClawdAnimation::words("Hip-Hop/Rap"), " hip hop rap ");
    EXPECT_EQ(ClawdAnimation::words("R&B"), " r b ");
    EXPECT_EQ(ClawdAnimation::words("Türk Halk Müziği"), " turk halk muzigi ");
    EXPECT_EQ(ClawdAnimation::words("FASIL"), " fasil ");
    EXPECT_EQ(ClawdAnimation::words("Fasıl"), " fasil ");
    EXPECT_EQ(ClawdAnimation::words(""), "  ");
}

// The rows settle which hint wins when several apply. Comedy means no dance even beside rock, the
// title "Goodbye" and the album "Calm Nights" override the genre Dance, psychedelic goes before
// rock, and Turkish alone gives halay but yields to Pop.
TEST(ClawdAnimationTest, DanceFromSongWords) {
    struct Case {
        const char* genre;
        const char* title;
        const char* album;
        // The player's identifier, if known. The podcast and book players rule out a dance
        // although Pop and Rock would give one.
        std::optional<std::string> bundleID;
        std::optional<Groove> expected;
    };
    const Case cases[] = {
        {"Pop", "x", "", std::string("com.apple.podcasts"), std::nullopt},
        {"Rock", "x", "", std::string("com.apple.iBooksX"), std::nullopt},
        {"Podcast", "x", "", std::nullopt, std::nullopt},
        {"Stand-Up Comedy", "x", "", std::nullopt, std::nullopt},
        {"News", "x", "", std::nullopt, std::nullopt},
        {"Comedy Rock", "x", "", std::nullopt, std::nullopt},
        {"Turkish", "x", "", std::nullopt, Groove::halay},
        {"Turkish Pop", "x", "", std::nullopt, Groove::dance},
        {"Türk Halk Müziği", "x", "", std::nullopt, Groove::halay},
        {"Dance", "Goodbye", "", std::nullopt, Groove::dertli},
        {"Dance", "x", "Calm Nights", std::nullopt, Groove::meditate},
        {"Guitar", "x", "", std::nullopt, Groove::meditate},
        {"Rock", "x", "", std::nullopt, Groove::guitar},
        {"Heavy Metal", "x", "", std::nullopt, Groove::headbang},
        {"Metalcore", "x", "", std::nullopt, Groove::headbang},
        {"", "Metalcore Anthem", "", std::nullopt, std::nullopt},  // fallback, see below
        {"", "Heavy Rain", "", std::nullopt, Groove::headbang},
        {"Psychedelic Rock", "x", "", std::nullopt, Groove::dizzy},
        {"Fasıl", "x", "", std::nullopt, Groove::sway},
        {"Türkü", "x", "", std::nullopt, Groove::halay},
        {"Hip-Hop/Rap", "x", "", std::nullopt, Groove::breakdance},
        {"R&B/Soul", "x", "", std::nullopt, Groove::sway},
        {"", "abc", "", std::nullopt, Groove::sway},
        {"", "Davul Zurna", "", std::nullopt, Groove::drums},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.genre) + " / " + c.title);
        // A copy, because the row whose dance comes from the hash gets its expected value below
        // and not from the table.
        auto expected = c.expected;
        if (std::string_view(c.title) == "Metalcore Anthem") {
            // Only the whole word "metal" counts in a title.
            static const Groove fallback[] = {Groove::dance, Groove::hula, Groove::sway,
                                              Groove::breakdance};
            // The order of the four dances matters, since the hash picks by index. The "abc" row
            // relies on the same choice: 30818 % 4 = 2, which is sway.
            expected = fallback[ClawdAnimation::stableHash(c.title) % 4];
        }
        EXPECT_EQ(ClawdAnimation::groove(c.genre, c.title, c.album, c.bundleID), expected);
    }
}

// The stored dance is static state shared by the whole process. Setting the same groove again
// keeps the old start, so a repeated report doesn't restart the loop; another groove takes the new
// time. The last call clears it, which also leaves nothing behind for tests that run later.
TEST(ClawdAnimationTest, StoredDanceKeepsItsStart) {
    ClawdAnimation::setGroove(Groove::sway, at(1));
    ClawdAnimation::setGroove(Groove::sway, at(5));
    EXPECT_EQ(ClawdAnimation::music, (Music{Groove::sway, at(1)}));
    ClawdAnimation::setGroove(Groove::pump, at(6));
    EXPECT_EQ(ClawdAnimation::music, (Music{Groove::pump, at(6)}));
    ClawdAnimation::setGroove(std::nullopt, at(7));
    EXPECT_FALSE(ClawdAnimation::music);
}

TEST(ClawdAnimationTest, EveryGrooveHasMoves) {
    for (Groove g : ClawdAnimation::allGrooves()) {
        auto moves = ClawdAnimation::moves(g);
        // Stops the test on a groove without a loop, since the next check follows the pointer.
        ASSERT_NE(moves.loop, nullptr);
        // `end` is the index of a frame and not a count, so it has to stay below the number of
        // frames.
        EXPECT_LT(moves.loop->end, static_cast<int>(moves.loop->sprite->frames.size()));
    }
    // A groove added to or dropped from allGrooves() has to be matched here.
    EXPECT_EQ(ClawdAnimation::allGrooves().size(), 15u);
}

}  // namespace
