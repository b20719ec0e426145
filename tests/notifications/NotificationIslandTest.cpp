/*
 * These tests check how a notification becomes an island activity: the plain rules for height,
 * message text, replies and application lookup, then the finished activities, thumbnail loading
 * and layout. The rule tests need no scene; the others use a fixture with a loop, a simulated
 * workspace and a temporary home for pictures. A layout test builds an activity, hosts its wrapped
 * body and looks up elements by identifier. After a change to a hosted model, settle and a render
 * must come before the lookup.
 */
#include "notifications/NotificationIsland.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

#include "app/AppTestServices.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace notifications {
namespace {

using Item = NotificationMonitor::Item;
using State = ReplyModel::State;

Item item(std::string title, std::string subtitle, std::string body,
          std::optional<std::string> image = std::nullopt) {
    return Item{1,
                "com.example.chat",
                std::move(title),
                std::move(subtitle),
                std::move(body),
                rt::VirtualLoop::defaultWallStart(),
                std::move(image)};
}

// The expanded island around an activity's body, as the island view lays it
// out (white content on black).
ui::View expanded(const island::IslandActivity& a) {
    using namespace ui;
    // For a body height h the outer frame is 400 by h + 80, with a margin of 10 on each side of
    // the 380 wide shape. The host calls below repeat that sum as 32 + h + 48, so a change here
    // must be made there too; h = 66 gives 146.
    return VStack({.spacing = 10},
                  {HStack({.spacing = 0}, {a.leading, Spacer(), a.trailing}).frame({.height = 22}),
                   a.expanded.frame({.height = a.expandedHeight}).id("expanded")})
        .padding(EdgeInsets{12, 22, 16, 22})
        .frame(380, 32 + a.expandedHeight + 38, Alignment::top)
        .background(Color::black, RoundedRectangle(24))
        .foregroundStyle(Color::white)
        .frame(400, 32 + a.expandedHeight + 48);
}

TEST(NotificationIslandRules, HeightFollowsTheMessageLengthAndTheThumbnail) {
    // The height counts the join between subtitle and body as one character, although messageText
    // puts a dash with two blanks there. Counted as shown, 22 + 3 + 22 = 47 would pass the limit
    // of 45 and the second case would give 76, not 66.
    const std::string s45(22, 'a'), b22(22, 'b');  // 22 + 1 + 22 = 45
    struct Case {
        const char* name;
        Item item;
        bool showContent;
        double height;
    };
    // Each limit is tested at the last length that fits and the first that does not: 45 and 46
    // with an image, 60 and 61 without. Hidden content gives 54 whatever the length.
    const Case cases[] = {
        {"hidden content", item("t", "", std::string(200, 'x')), false, 54},
        {"image, 45", item("t", s45, b22, "/x.png"), true, 66},
        {"image, 46", item("t", s45, b22 + "c", "/x.png"), true, 76},
        {"no image, 60", item("t", "", std::string(60, 'x')), true, 62},
        {"no image, 61", item("t", "", std::string(61, 'x')), true, 76},
        {"title does not count", item(std::string(80, 't'), "", "hi"), true, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationIsland::expandedHeight(c.item, c.showContent), c.height);
    }
    EXPECT_EQ(NotificationIsland::messageText(item("t", "Sub", "Body")), "Sub — Body");
    EXPECT_EQ(NotificationIsland::messageText(item("t", "", "Body")), "Body");
    EXPECT_EQ(NotificationIsland::messageText(item("t", "", "")), "");
}

// Blank means empty or made of spaces and tabs: a lone newline still goes out, and " hi " keeps
// its outer blanks. The model is the same in each round, so one sent reply must not block the
// next.
TEST(NotificationIslandRules, SubmitIgnoresBlankRepliesButSendsTheTextAsTyped) {
    ReplyModel model;
    std::vector<std::string> sent;
    model.send = [&](const std::string& text) { sent.push_back(text); };
    for (const char* text : {"", " \t ", "\n", " hi "}) {
        model.text = std::string(text);
        model.submit();
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"\n", " hi "}));
}

TEST(NotificationIslandRules, AppInfoNamesTheInstalledApplicationAndCachesByExactIdentifier) {
    platform::SimWorkspace workspace;
    workspace.install("com.example.chat", "/Applications/Chat.app.app", "Chat");
    auto info = NotificationIsland::AppInfo::make(workspace, "com.example.chat");
    EXPECT_EQ(info.name, "Chat");
    EXPECT_TRUE(info.icon);
    auto missing = NotificationIsland::AppInfo::make(workspace, "com.example.none");
    EXPECT_EQ(missing.name, "com.example.none");
    EXPECT_FALSE(missing.icon);

    EXPECT_EQ(NotificationIsland::AppInfo::cached(workspace, "com.example.chat").name, "Chat");
    // The two identifiers differ only in case. The first is cached by now, so a cache that folded
    // case would answer Chat here instead of Other.
    workspace.install("COM.example.chat", "/Applications/Other.app", "Other");
    EXPECT_EQ(NotificationIsland::AppInfo::cached(workspace, "COM.example.chat").name, "Other");
}

// The loop comes from the SceneFixture base, so it exists before the members are built. workspace
// must stay above context, which is built from both.
struct NotificationIslandTest : testing::Test, uitest::SceneFixture {
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    NotificationIsland::Context context{loop, workspace};
    testsupport::TempHome home;

    void SetUp() override {
        services.useEnglish();
        workspace.install("com.example.chat", "/Applications/Chat.app", "Chat");
    }
    // The width is part of the file name, so pictures of 40 and 80 do not overwrite each other.
    std::string picture(int width = 40) {
        auto path = home.path() / ("pic" + std::to_string(width) + ".png");
        QImage image(width, width, QImage::Format_ARGB32);
        image.fill(QColor(255, 140, 0));
        image.save(QString::fromStdString(path.string()));
        return path.string();
    }
    // Refused files set the flag too, so this waits for the end of the load, not for an image.
    // ASSERT_TRUE returns from this helper only; the calling test goes on.
    void waitFor(const std::shared_ptr<Thumbnail>& thumbnail) {
        ASSERT_TRUE(loop.runUntil([&] { return *thumbnail->done; }));
    }
};

TEST_F(NotificationIslandTest, ActivitiesShareTheirIdentityAndOpenTheApplication) {
    auto alert = NotificationIsland::activity(context, item("Ada", "", "Hi"), true, nullptr);
    EXPECT_EQ(alert.id, "app-notification");
    EXPECT_EQ(alert.priority, 5);
    EXPECT_TRUE(alert.showsLeadingWhenExpanded);
    ASSERT_TRUE(alert.action);
    alert.action();
    EXPECT_EQ(workspace.calls().back().arguments,
              std::vector<std::string>{"/Applications/Chat.app"});

    auto reply = NotificationIsland::replyActivity(context, item("Ada", "", "Hi"),
                                                   std::make_shared<ReplyModel>());
    EXPECT_EQ(reply.id, "app-notification");
    EXPECT_EQ(reply.expandedHeight, 92);
    EXPECT_FALSE(reply.action);

    // With no installed application behind the identifier there is nothing to open, so the
    // activity carries no action.
    Item stranger = item("t", "", "b");
    stranger.bundleID = "com.example.none";
    EXPECT_FALSE(NotificationIsland::activity(context, stranger, true, nullptr).action);
}

TEST_F(NotificationIslandTest, ThumbnailsReadOnlyPlainFilesOfASaneSize) {
    auto good = Thumbnail::load(loop, picture());
    waitFor(good);
    EXPECT_TRUE(good->image->has_value());

    auto folder = Thumbnail::load(loop, home.path());
    waitFor(folder);
    EXPECT_FALSE(folder->image->has_value());

    auto big = home.path() / "big.png";
    std::filesystem::copy_file(picture(), big);
    // The file still begins with a complete PNG, so only its size, one byte over the limit, can be
    // the reason for refusing it.
    std::filesystem::resize_file(big, Thumbnail::maxBytes + 1);
    auto tooBig = Thumbnail::load(loop, big);
    waitFor(tooBig);
    EXPECT_FALSE(tooBig->image->has_value());
}

TEST_F(NotificationIslandTest, LayoutShowsWhatEachFormAsksFor) {
    bool replied = false;
    auto a =
        NotificationIsland::activity(context, item("Ada", "", "Hi"), true, [&] { replied = true; });
    host([a] { return expanded(a); }, {400, 32 + a.expandedHeight + 48});
    EXPECT_TRUE(frame("reply-button"));
    EXPECT_FALSE(frame("time"));
    EXPECT_TRUE(frame("message"));

    auto hidden = NotificationIsland::activity(context, item("Ada", "", "Hi"), false, nullptr);
    host([hidden] { return expanded(hidden); }, {400, 32 + hidden.expandedHeight + 48});
    EXPECT_TRUE(frame("time"));
    EXPECT_FALSE(frame("message"));
    EXPECT_FALSE(frame("thumbnail"));

    auto model = std::make_shared<ReplyModel>();
    auto r = NotificationIsland::replyActivity(context, item("Ada", "", "Hi"), model);
    host([r] { return expanded(r); }, {400, 32 + 92 + 48});
    EXPECT_TRUE(frame("field"));
    EXPECT_TRUE(frame("send"));
    // The hosted view shares this model, so a new state changes the scene already shown. frame()
    // sees it only once settle has run the updates and renderNow has drawn them.
    model->state = State::sent;
    settle();
    scene->renderNow();
    EXPECT_TRUE(frame("sent"));
    EXPECT_FALSE(frame("field"));
    model->state = State::failed;
    settle();
    scene->renderNow();
    EXPECT_TRUE(frame("open-app"));
}

TEST_F(NotificationIslandTest, Snapshots) {
    const std::string longBody =
        "The meeting moved to the big room on the third floor; bring the printed slides and "
        "the budget sheet, we will go through both before lunch.";
    Item withPicture = item("Ada Lovelace", "", "Look at this!", picture(80));
    auto shot = [&](const island::IslandActivity& a, const std::string& name) {
        host([a] { return expanded(a); }, {400, 32 + a.expandedHeight + 48}, {.scale = 2});
        // The predicate never holds, so the loop runs for the full 50 ms, which gives a thumbnail
        // load time to finish before the picture is taken.
        loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
        settle();
        scene->renderNow();
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "notifications", name)) << name;
    };
    shot(NotificationIsland::activity(context, item("Ada Lovelace", "", "See you at five?"), true,
                                      nullptr),
         "notification-text.png");
    shot(NotificationIsland::activity(context, withPicture, true, [] {}),
         "notification-thumbnail.png");
    shot(NotificationIsland::activity(context, item("Team", "Planning", longBody), true, nullptr),
         "notification-long.png");
    shot(NotificationIsland::activity(context, item("Ada", "", "secret"), false, nullptr),
         "notification-hidden-content.png");
    // A thumbnail's pixel: the orange picture fills the top-right square.
    host([a = NotificationIsland::activity(context, withPicture, true,
                                           nullptr)] { return expanded(a); },
         {400, 32 + 66 + 48});
    loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
    settle();
    scene->renderNow();
    auto thumb = frame("thumbnail");
    ASSERT_TRUE(thumb);
    // No scale is passed for this scene, and the frame's midpoint serves directly as a pixel
    // position. With the scale of 2 used in shot, the coordinates would have to be doubled.
    QColor probe = scene->image().pixelColor(int(thumb->midX()), int(thumb->midY()));
    // The picture is painted with red 255 and blue 0. The black island would fail the first check
    // and white content the second.
    EXPECT_GT(probe.red(), 200);
    EXPECT_LT(probe.blue(), 60);

    for (auto [state, text, name] : {std::tuple{State::typing, "", "reply-empty.png"},
                                     std::tuple{State::typing, "On my way", "reply-typing.png"},
                                     std::tuple{State::sending, "On my way", "reply-sending.png"},
                                     std::tuple{State::sent, "On my way", "reply-sent.png"},
                                     std::tuple{State::failed, "On my way", "reply-failed.png"}}) {
        // A new model for each round keeps one state from leaking into the next picture.
        auto model = std::make_shared<ReplyModel>();
        model->text = std::string(text);
        model->state = state;
        shot(NotificationIsland::replyActivity(context, item("Ada Lovelace", "", "x"), model),
             name);
    }
}

}  // namespace
}  // namespace notifications
