#include "island/PanelHeader.h"

#include <gtest/gtest.h>

#include "ui/SceneTestSupport.h"
#include "ui/drawing/Text.h"

namespace island {
namespace {

class PanelHeaderTest : public testing::Test, public uitest::SceneFixture {};

TEST_F(PanelHeaderTest, IsOneLineHighAndItsChevronGoesBack) {
    int backs = 0;
    host(
        [&] {
            return ui::View(PanelHeader{"Çalan Kaynaklar", [&] { ++backs; }}).id("header");
        },
        {280, 60});
    auto header = frame("header");
    ASSERT_TRUE(header);
    EXPECT_DOUBLE_EQ(header->height, PanelHeader::kHeight);
    EXPECT_DOUBLE_EQ(header->width, 280);

    // The chevron's whole 16 x 18 frame answers, not only the glyph.
    const ui::Point chevron{header->x + 1, header->midY() + 8};
    scene->pointer().pressed(chevron);
    scene->pointer().released(chevron);
    settle();
    EXPECT_EQ(backs, 1);

    // The title is not part of the button.
    const ui::Point title{header->x + 60, header->midY()};
    scene->pointer().pressed(title);
    scene->pointer().released(title);
    settle();
    EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace island
