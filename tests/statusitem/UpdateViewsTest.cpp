/*
 * Paints the update card, the hub's update row and the what's-new card in a test scene with
 * Turkish texts. A test writes the state it wants straight into one UpdateFlow, without an
 * updater, and then hosts a view that reads it. The hosted scene gives the results: named frames
 * tell which parts are there, text keys tell the wording, and pixels tell what was painted. The
 * flow has to be set before the card is hosted, because the size of the host is worked out from it
 * at that moment.
 */
#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "devices/IslandForms.h"
#include "statusitem/HubUpdateRow.h"
#include "statusitem/UpdateCardView.h"
#include "statusitem/WhatsNewView.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"

namespace statusitem {
namespace {

using Kind = UpdateFlow::Kind;
using devicestest::collectKeys;
using devicestest::textKey;

// The island's expanded body is 389 points wide between its margins.
constexpr double kCardWidth = 389;

// n must lie between 0 and 5: the result is copied from a pointer range into the five-entry array,
// and nothing checks the bound. The order is fixed, so tests can name the first three titles.
std::vector<WhatsNewItem> sampleItems(int n) {
    const WhatsNewItem all[] = {
        {"music.note", "Şarkı sözleri adada", "", ""},
        {"bolt.fill", "Daha hızlı açılış", "", ""},
        {"battery.100", "Pil ayrıntıları", "", ""},
        {"sparkles", "Yeni renkler", "", ""},
        {"wifi", "Wi-Fi sayfası", "", ""},
    };
    return {all, all + n};
}

class UpdateViewsTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override { services.useTurkish(); }

    // The byte counts default to zero, which stands for a download of unknown length. A failed
    // phase carries a message and so goes through its own factory; the other kinds get an empty
    // one.
    void set(Kind kind, int items, uint64_t received = 0, uint64_t expected = 0) {
        flow.version = std::string("2.4");
        flow.items = sampleItems(items);
        flow.received = received;
        flow.expected = expected;
        flow.phase = kind == Kind::failed ? UpdateFlow::Phase::failed("x") : UpdateFlow::Phase{kind, ""};
    }
    // The padding adds 22 points on each side and 14 above and below. A host must therefore be 44
    // points wider and 28 higher than the content, as the sizes given to host() are.
    static ui::View onIsland(ui::View content, double width, double height) {
        using namespace ui;
        return content.frame(width, height)
            .padding(EdgeInsets{14, 22, 14, 22})
            .background(Color::black, RoundedRectangle(24))
            .colorScheme(ColorScheme::dark)
            .foregroundStyle(Color::white);
    }
    // The height is computed once, outside the view's closure, so call this again after each
    // set(). With three found items it is 136, which makes a host of 433 × 164 points.
    void hostCard(double scale = 1) {
        const double h = UpdateCardView::height(flow);
        host([this, h] { return onIsland(UpdateCardView{flow, {}}, kCardWidth, h); },
             {kCardWidth + 44, h + 28}, {.scale = scale});
    }
    // Gathers the text keys of the whole laid-out tree, so a view must be hosted first. Repeated
    // texts count once.
    std::set<uint64_t> keys() {
        std::set<uint64_t> out;
        collectKeys(scene->layout()->root(), out);
        return out;
    }

    apptest::AppTestServices services;
    UpdateFlow flow;
};

TEST_F(UpdateViewsTest, CardHeightFollowsPhaseAndItems) {
    struct Row {
        Kind kind;
        int items;
        double height;
    };
    // The heights split into a base and a list. The base is 68 for found, 52 for checking and the
    // working phases, and 36 for idle, up to date and failed. The list adds 28 for one item, 20
    // each for the second and third, and 16 for the line that counts the rest: found with 5 is 68
    // + 28 + 20 + 20 + 16 = 152. Checking ignores its five items.
    const Row rows[] = {{Kind::checking, 5, 52},   {Kind::found, 0, 68},      {Kind::found, 2, 116},
                        {Kind::found, 3, 136},     {Kind::found, 5, 152},     {Kind::downloading, 5, 136},
                        {Kind::installing, 0, 52}, {Kind::preparing, 1, 80},  {Kind::idle, 0, 36},
                        {Kind::upToDate, 2, 84},   {Kind::failed, 4, 120}};
    for (const Row& row : rows) {
        set(row.kind, row.items);
        EXPECT_EQ(UpdateCardView::height(flow), row.height)
            << flow.phase->name() << " with " << row.items;
    }
}

TEST_F(UpdateViewsTest, CardListsAtMostThreeItemsAndCountsTheRest) {
    set(Kind::found, 3);
    hostCard();
    // Item frames count from zero, so this is the third and last item that fits. Exactly three
    // items leave nothing to count, hence no "more" line.
    EXPECT_TRUE(frame("update-item-2"));
    EXPECT_FALSE(frame("update-more"));
    set(Kind::found, 4);
    hostCard();
    EXPECT_FALSE(frame("update-item-3"));
    EXPECT_TRUE(keys().count(textKey("ve 1 yenilik daha")));
    // Checking shows no list, whatever the flow still holds.
    set(Kind::checking, 4);
    hostCard();
    EXPECT_FALSE(frame("update-item-0"));
    EXPECT_FALSE(frame("update-later"));
}

TEST_F(UpdateViewsTest, CardButtonsAnswerTheFramework) {
    std::vector<platform::UpdateChoice> answers;
    set(Kind::found, 1);
    flow.reply = [&](platform::UpdateChoice c) { answers.push_back(c); };
    hostCard();
    const auto install = frame("update-install");
    ASSERT_TRUE(install);
    // Presses go to the button's centre as laid out, so the test follows the button when the
    // layout changes.
    scene->pointer().pressed({install->midX(), install->midY()});
    scene->pointer().released({install->midX(), install->midY()});
    settle();
    EXPECT_EQ(answers, std::vector<platform::UpdateChoice>{platform::UpdateChoice::install});
    // Choosing install leaves the phase alone: it moves on when the framework reports its next
    // step. That is also why the "later" button is still there in the same scene.
    EXPECT_EQ(*flow.phase, Kind::found);

    // An answer uses up the reply, so the second button needs a new one.
    flow.reply = [&](platform::UpdateChoice c) { answers.push_back(c); };
    const auto later = frame("update-later");
    ASSERT_TRUE(later);
    scene->pointer().pressed({later->midX(), later->midY()});
    scene->pointer().released({later->midX(), later->midY()});
    settle();
    EXPECT_EQ(answers.back(), platform::UpdateChoice::dismiss);
    EXPECT_EQ(*flow.phase, Kind::idle);
}

// A value too small to see still shows a 4-point green bar.
TEST_F(UpdateViewsTest, ProgressBarShowsAtLeastFourPoints) {
    // 0.001 of 200 points would be 0.2 of a point, which is where the minimum width takes over.
    host([] { return ui::View(ProgressBar{0.001}).frame(200, 5).background(ui::Color::black); },
         {200, 5});
    int green = 0;
    for (int x = 0; x < 200; ++x) {
        const QColor c = scene->image().pixelColor(x, 2);
        // The limit on red keeps white or grey pixels of the track from counting as green. The
        // bounds below leave one pixel either way for the bar's ends.
        if (c.green() > 120 && c.red() < 120) ++green;
    }
    EXPECT_GE(green, 3);
    EXPECT_LE(green, 5);
}

TEST_F(UpdateViewsTest, HubRowOnlyWhileAnUpdateIsOnItsWay) {
    for (Kind kind : {Kind::idle, Kind::checking, Kind::upToDate, Kind::failed, Kind::found,
                      Kind::downloading, Kind::preparing, Kind::installing}) {
        set(kind, 3, 300, 1000);
        host([this] { return onIsland(HubUpdateRow{flow, {}}, 360, 42); }, {404, 70});
        // The host has the same size for each kind, so a missing frame means that the row itself
        // drew nothing, not that it lacked room.
        EXPECT_EQ(frame("hub-update-row").has_value(), flow.phase->offersUpdate()) << flow.phase->name();
    }
    set(Kind::found, 0);
    // Without items the summary falls back to a call to click; with three, the titles are joined
    // by a comma and a final "ve".
    EXPECT_EQ(HubUpdateRow::summary(flow), "Güncellemek için tıkla");
    set(Kind::found, 3);
    EXPECT_EQ(HubUpdateRow::summary(flow), "Şarkı sözleri adada, Daha hızlı açılış ve Pil ayrıntıları");
}

TEST_F(UpdateViewsTest, WhatsNewCardShowsHowOnlyWhenThereIsOne) {
    bool closed = false;
    // The second item's last field, the "how" text, is empty; its frame must then be absent rather
    // than blank.
    std::vector<WhatsNewItem> items{
        {"music.note", "Şarkı sözleri", "Sözler şarkıyla birlikte akar.", "Ayarlar › Medya"},
        {"bolt.fill", "Daha hızlı", "Ada hemen açılır.", ""}};
    host([&] { return onIsland(WhatsNewView{"2.4", items, [&] { closed = true; }}, kCardWidth, 228); },
         {kCardWidth + 44, 256});
    EXPECT_TRUE(frame("whats-new-how-0"));
    EXPECT_FALSE(frame("whats-new-how-1"));
    EXPECT_TRUE(keys().count(textKey("Velka Notch 2.4'da yeni")));
    const auto close = frame("whats-new-close");
    ASSERT_TRUE(close);
    scene->pointer().pressed({close->midX(), close->midY()});
    scene->pointer().released({close->midX(), close->midY()});
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(UpdateViewsTest, Snapshots) {
    const std::pair<Kind, const char*> phases[] = {
        {Kind::checking, "checking"},       {Kind::found, "found"},
        {Kind::downloading, "downloading"}, {Kind::preparing, "preparing"},
        {Kind::installing, "installing"},   {Kind::upToDate, "up-to-date"},
    };
    for (const auto& [kind, name] : phases) {
        // The counts cover no list, a single item, a full list and one with a remainder.
        // Downloading without items also gets an expected length of zero, to picture a download
        // whose size is not known.
        for (int items : {0, 1, 3, 5}) {
            set(kind, items, 412000, kind == Kind::downloading && items == 0 ? 0 : 1000000);
            hostCard(2);
            EXPECT_TRUE(testsupport::saveSnapshot(
                scene->image(), "updates",
                std::string("card-") + name + "-" + std::to_string(items) + ".png"));
        }
    }
    for (const auto& [kind, name] : phases) {
        set(kind, 3, 412000, 1000000);
        host([this] { return onIsland(HubUpdateRow{flow, {}}, 360, 42); }, {404, 70}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "updates",
                                              std::string("hub-row-") + name + ".png"));
    }
    std::vector<WhatsNewItem> items{
        {"music.note", "Şarkı sözleri adada", "Çalan şarkının sözleri satır satır akar; kapak rengiyle parlar.",
         "Ayarlar › Medya › Şarkı sözleri"},
        {"bolt.fill", "Daha hızlı açılış", "Ada artık ilk tıklamada açılır.", ""},
        {"battery.100", "Pil ayrıntıları", "Menüde enerji kullanan uygulamalar listelenir.", ""},
        {"wifi", "Wi-Fi sayfası", "Ağlara merkezden katıl.", "Merkez › Hızlı ayarlar"}};
    host([&] { return onIsland(WhatsNewView{"2.4", items, [] {}}, kCardWidth, 228); },
         {kCardWidth + 44, 256}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "updates", "whats-new.png"));
}

}  // namespace
}  // namespace statusitem
