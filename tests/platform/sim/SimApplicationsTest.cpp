// The applications a simulated Mac comes with: names and icons as a real
// machine shows them.
#include "platform/sim/SimApplications.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <malloc.h>

#include "platform/sim/SimWorkspace.h"
#include "support/GuiApp.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

TEST(SimApplicationsTest, KnownApplicationsHaveTheirNameAndAnIcon) {
    testsupport::guiApp();
    testsupport::TempHome home;
    SimWorkspace workspace;
    installSampleApplications(workspace, home.path() / "icons");

    const auto messages = workspace.urlForApplication("com.apple.MobileSMS");
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->filename(), "Messages.app");
    for (const char* id : {"com.apple.Terminal", "com.apple.weather", "com.apple.mail"}) {
        SCOPED_TRACE(id);
        const auto url = workspace.urlForApplication(id);
        ASSERT_TRUE(url);
        const Icon icon = workspace.iconForFile(*url);
        const QImage image(QString::fromStdString(icon.imageFile.string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 64);
        // Something is drawn in the middle: a theme icon or the plain tile.
        EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
    }
    // The terminal's icon comes from the theme, not the plain tile.
    const QImage terminal(QString::fromStdString(
        workspace.iconForFile(*workspace.urlForApplication("com.apple.Terminal")).imageFile.string()));
    const QImage weather(QString::fromStdString(
        workspace.iconForFile(*workspace.urlForApplication("com.apple.weather")).imageFile.string()));
    EXPECT_NE(terminal.pixelColor(20, 64), weather.pixelColor(20, 64));

    EXPECT_FALSE(workspace.urlForApplication("org.example.unknown"));
}

// Bytes the process holds from the allocator, small blocks and mapped ones.
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(SimApplicationsTest, WrittenIconsLeaveNoThemePicturesBehind) {
    testsupport::guiApp();
    testsupport::TempHome home;
    // Fonts for the plain tiles are loaded once for the whole process.
    {
        QImage warm(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&warm);
        QFont font;
        font.setPixelSize(64);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, "F");
    }
    const size_t before = heapInUse();
    SimWorkspace workspace;
    installSampleApplications(workspace, home.path() / "icons");
    const size_t after = heapInUse();
    if (!QIcon::hasThemeIcon("utilities-terminal")) GTEST_SKIP() << "no icon theme";
    // The theme's pictures at their files' sizes are ~4 MB.
    EXPECT_LT(after, before + (1u << 20)) << (after - before) << " bytes kept";
}

TEST(SimApplicationsTest, LaunchingStartsAnApplicationOnce) {
    SimWorkspace workspace;
    installSampleApplications(workspace, {});
    const auto pid = launchSampleApplication(workspace, "com.apple.Music");
    ASSERT_TRUE(pid);
    EXPECT_EQ(launchSampleApplication(workspace, "com.apple.Music"), pid);
    const auto running = workspace.runningApplications("com.apple.Music");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().localizedName, "Music");
    EXPECT_FALSE(launchSampleApplication(workspace, "org.example.unknown"));
}

}  // namespace
}  // namespace platform
