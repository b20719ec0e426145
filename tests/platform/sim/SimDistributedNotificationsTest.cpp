/*
 * Checks when and to whom the simulated distributed notifications deliver. A post only queues work
 * on the virtual loop, and observers hear it once runPending runs, so each test posts, runs the
 * loop and then compares the log. The last test posts through the JSON control event instead of
 * calling post directly.
 */
#include "platform/sim/SimDistributedNotifications.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt/VirtualLoop.h"

namespace platform {
namespace {

using Json = nlohmann::json;

struct SimDistributedNotificationsTest : testing::Test {
    rt::VirtualLoop loop;
    SimDistributedNotifications notifications{loop};
    std::vector<std::string> heard;

    // Logs "who:object", with "-" for a post without an object. The name is captured by value
    // because the sink runs after this call has returned.
    rt::Subscription listen(const std::string& who, const std::string& name) {
        return notifications.observe(name).sink(
            [this, who](const std::optional<std::string>& object) {
                heard.push_back(who + ":" + object.value_or("-"));
            });
    }
};

TEST_F(SimDistributedNotificationsTest, DeliversOnALaterTurnInObserverOrder) {
    auto first = listen("a", "com.example.ping");
    auto second = listen("b", "com.example.ping");
    auto other = listen("c", "com.example.other");
    notifications.post("com.example.ping", "x");
    notifications.post("com.example.ping");
    EXPECT_TRUE(heard.empty());  // never inside post
    loop.runPending();
    // Both observers hear the first post before either hears the second.
    EXPECT_EQ(heard, (std::vector<std::string>{"a:x", "b:x", "a:-", "b:-"}));
}

TEST_F(SimDistributedNotificationsTest, ReachesOnlyObserversPresentAtPostAndStillThereAtDelivery) {
    auto early = listen("early", "n");
    auto leaving = listen("leaving", "n");
    notifications.post("n", "1");
    auto late = listen("late", "n");  // after the post, before the delivery
    // Being subscribed at the time of the post is not enough: a cancel before delivery still
    // silences this observer.
    leaving.cancel();
    loop.runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"early:1"});

    heard.clear();
    notifications.post("n", "2");
    loop.runPending();
    EXPECT_EQ(heard, (std::vector<std::string>{"early:2", "late:2"}));
}

TEST_F(SimDistributedNotificationsTest, APostOutlivingTheCentreDeliversNothing) {
    auto centre = std::make_unique<SimDistributedNotifications>(loop);
    auto sub = centre->observe("n").sink([&](auto&) { heard.push_back("n"); });
    centre->post("n");
    // The loop outlives the centre, so the queued delivery must cope with its sender being gone.
    centre.reset();
    loop.runPending();
    EXPECT_TRUE(heard.empty());
}

TEST_F(SimDistributedNotificationsTest, ControlEventPostsByName) {
    auto sub = listen("a", "app.velkanotch.debug.toggleHub");
    auto post = notifications.controlEvents().front();
    EXPECT_EQ(post.name, "distributed");
    // Refused are a missing name, an empty name and an object that is not a string.
    for (const char* bad : {R"({"event":"distributed"})", R"({"event":"distributed","name":""})",
                            R"({"event":"distributed","name":"n","object":3})"})
        EXPECT_THROW(post.handler(Json::parse(bad)), SimControl::BadRequest) << bad;
    post.handler(Json::parse(R"({"event":"distributed","name":"app.velkanotch.debug.toggleHub"})"));
    loop.runPending();
    EXPECT_EQ(heard, std::vector<std::string>{"a:-"});
}

}  // namespace
}  // namespace platform
