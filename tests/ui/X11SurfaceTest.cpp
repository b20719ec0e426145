// A window's pixels put on screen through shared memory, on a private X
// server of the test's own (skipped where there is no Xvfb).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/screen/PrivateXServer.h"
#include "support/screen/XPixel.h"
#include "ui/hosting/x11/X11Surface.h"

using namespace ui;

namespace {

class X11SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "no Xvfb";
        connection_ = xcb_connect(server_.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection_));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    void TearDown() override {
        if (connection_) xcb_disconnect(connection_);
    }

    // A mapped window of the screen's own depth (24).
    uint32_t window(uint16_t width, uint16_t height) {
        const uint32_t id = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, 0, 0, width,
                          height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0,
                          nullptr);
        xcb_map_window(connection_, id);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return id;
    }

    // A mapped window with alpha (depth 32), as under a compositing manager.
    uint32_t windowWithAlpha(uint16_t width, uint16_t height) {
        xcb_visualid_t visual = 0;
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (d.data->depth == 32 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                    visual = v.data->visual_id;
        if (!visual) return 0;
        const uint32_t colormap = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
        const uint32_t id = xcb_generate_id(connection_);
        const uint32_t values[] = {0, 0, colormap};
        xcb_create_window(connection_, 32, id, screen_->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        xcb_map_window(connection_, id);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return id;
    }

    // A pixel with its alpha: 0xAARRGGBB, premultiplied.
    uint32_t argb(uint32_t window, int x, int y) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                              int16_t(x), int16_t(y), 1, 1, ~0u),
                                nullptr);
        if (!reply) return 0xdeadbeef;
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), 4);
        free(reply);
        return value;
    }

    uint32_t pixel(uint32_t window, int x, int y) {
        return testsupport::xPixel(connection_, window, x, y);
    }

    testsupport::PrivateXServer server_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

TEST_F(X11SurfaceTest, PresentsOnlyTheRegionGivenAndKeepsThePixelsBetweenFrames) {
    const uint32_t w = window(64, 32);
    auto surface = X11Surface::create(connection_, w);
    ASSERT_TRUE(surface);
    EXPECT_FALSE(surface->hasAlpha());
    EXPECT_FALSE(surface->blendsLayers());

    QImage* pixels = surface->pixels(QSize(64, 32));
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(surface->fresh());
    pixels->fill(QColor(255, 0, 0));
    surface->present(QRect(0, 0, 64, 32));

    // Many frames in a row, each drawn while the server may still be busy
    // with the one before: each waits just long enough, none is torn.
    for (int frame = 0; frame < 120; ++frame) {
        pixels = surface->pixels(QSize(64, 32));
        ASSERT_TRUE(pixels);
        EXPECT_FALSE(surface->fresh());
        QPainter(pixels).fillRect(QRect(0, 0, 16, 16), frame % 2 ? Qt::blue : Qt::green);
        surface->present(QRect(0, 0, 16, 16));
    }
    EXPECT_EQ(pixel(w, 3, 3), 0x0000ffu);
    EXPECT_EQ(pixel(w, 40, 20), 0xff0000u);

    // Pixels changed but not presented stay off the screen.
    pixels = surface->pixels(QSize(64, 32));
    pixels->fill(Qt::white);
    surface->present(QRect(32, 0, 32, 32));
    EXPECT_EQ(pixel(w, 3, 3), 0x0000ffu);
    EXPECT_EQ(pixel(w, 40, 20), 0xffffffu);
}

TEST_F(X11SurfaceTest, SmallAndLargeRegionsOfOneFrameBothArrive) {
    // A small patch travels inside its request, a large one through shared
    // memory; frames alternate quickly, as a spinner beside a glow would.
    const uint32_t w = window(320, 200);
    auto surface = X11Surface::create(connection_, w);
    ASSERT_TRUE(surface);
    surface->pixels(QSize(320, 200))->fill(Qt::white);
    surface->present(QRect(0, 0, 320, 200));
    const QRect small(37, 11, 13, 9), large(0, 40, 320, 160);
    for (int frame = 0; frame < 60; ++frame) {
        QImage* pixels = surface->pixels(QSize(320, 200));
        ASSERT_TRUE(pixels);
        const QColor colour = frame % 2 ? QColor(0, 0, 255) : QColor(0, 255, 0);
        QPainter p(pixels);
        p.fillRect(small, colour);
        p.fillRect(large, colour);
        p.end();
        QRegion region(small);
        region += large;
        surface->present(region);
    }
    // The last frame's colour in both, and the small patch's edges exact.
    for (const auto& [x, y, rgb] : std::vector<std::tuple<int, int, uint32_t>>{
             {37, 11, 0x0000ffu}, {49, 19, 0x0000ffu}, {36, 11, 0xffffffu}, {50, 15, 0xffffffu},
             {43, 10, 0xffffffu}, {43, 20, 0xffffffu}, {5, 45, 0x0000ffu}, {319, 199, 0x0000ffu}})
        EXPECT_EQ(pixel(w, x, y), rgb) << x << "," << y;
}

TEST_F(X11SurfaceTest, ARingOfSmallPiecesTooManyToCopyArrivesWhole) {
    // Pieces each small enough to copy, together more than one write takes:
    // the ring a breathing glow leaves round an island, frame after frame.
    const uint32_t w = window(320, 120);
    auto surface = X11Surface::create(connection_, w);
    ASSERT_TRUE(surface);
    surface->pixels(QSize(320, 120))->fill(Qt::white);
    surface->present(QRect(0, 0, 320, 120));
    QRegion ring(QRect(0, 0, 320, 120));
    ring -= QRect(60, 0, 200, 100);
    for (int frame = 0; frame < 60; ++frame) {
        QImage* pixels = surface->pixels(QSize(320, 120));
        ASSERT_TRUE(pixels);
        const QColor colour = frame % 2 ? QColor(0, 0, 255) : QColor(0, 255, 0);
        QPainter p(pixels);
        for (const QRect& r : ring) p.fillRect(r, colour);
        p.fillRect(QRect(60, 0, 200, 100), Qt::red);  // drawn, never presented
        p.end();
        surface->present(ring);
    }
    for (const auto& [x, y, rgb] :
         std::vector<std::tuple<int, int, uint32_t>>{{0, 0, 0x0000ffu},
                                                     {59, 99, 0x0000ffu},
                                                     {260, 0, 0x0000ffu},
                                                     {319, 119, 0x0000ffu},
                                                     {150, 100, 0x0000ffu},
                                                     {60, 0, 0xffffffu},
                                                     {259, 99, 0xffffffu}})
        EXPECT_EQ(pixel(w, x, y), rgb) << x << "," << y;
}

TEST_F(X11SurfaceTest, ANewSizeStartsFromFreshPixels) {
    const uint32_t w = window(64, 32);
    auto surface = X11Surface::create(connection_, w);
    ASSERT_TRUE(surface);
    surface->pixels(QSize(32, 32))->fill(Qt::white);
    surface->present(QRect(0, 0, 32, 32));

    QImage* pixels = surface->pixels(QSize(64, 32));
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(surface->fresh());
    EXPECT_EQ(pixels->size(), QSize(64, 32));
    EXPECT_EQ(pixels->pixel(10, 10) & 0xffffff, 0u);
    QPainter(pixels).fillRect(QRect(48, 0, 16, 32), QColor(0, 128, 0));
    // A region reaching past the pixels is cut to them.
    surface->present(QRect(0, 0, 200, 200));
    EXPECT_EQ(pixel(w, 10, 10), 0u);
    EXPECT_EQ(pixel(w, 50, 10), 0x008000u);
}

// Each channel of two premultiplied pixels within one step of rounding.
MATCHER_P(NearPixel, expected, "") {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(int((arg >> shift) & 0xff) - int((expected >> shift) & 0xff)) > 1)
            return false;
    return true;
}

QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST_F(X11SurfaceTest, TheServerBlendsFadedLayersUnderThePixelsFrameAfterFrame) {
    const uint32_t w = windowWithAlpha(100, 40);
    ASSERT_NE(w, 0u) << "no visual of depth 32";
    auto surface = X11Surface::create(connection_, w);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->blendsLayers());
    // The pixels hold what lies above the layers: an opaque blue island on
    // the right, transparent elsewhere.
    QImage* pixels = surface->pixels(QSize(100, 40));
    ASSERT_TRUE(pixels);
    pixels->fill(Qt::transparent);
    QPainter(pixels).fillRect(QRect(60, 0, 40, 40), QColor(0, 0, 255));
    std::vector<PictureLayer> layers{{1, solid({80, 40}, QColor(255, 0, 0)), {0, 0}, 0.5},
                                     {2, solid({20, 20}, QColor(0, 255, 0)), {10, 10}, 1}};
    surface->present(QRect(0, 0, 100, 40), layers, QRect(0, 0, 100, 40));
    EXPECT_THAT(argb(w, 5, 5), NearPixel(0x80800000u));
    EXPECT_EQ(argb(w, 15, 15), 0xff00ff00u);
    EXPECT_EQ(argb(w, 70, 5), 0xff0000ffu);

    // Only opacities change: nothing of the pixels is written or waited
    // for, and outside the region the window keeps what it had.
    for (int frame = 0; frame < 60; ++frame) {
        layers[0].opacity = frame % 2 ? 0.25 : 0.75;
        surface->present(QRect(0, 0, 50, 40), layers, QRegion());
    }
    EXPECT_THAT(argb(w, 5, 5), NearPixel(0x40400000u));
    EXPECT_THAT(argb(w, 55, 5), NearPixel(0x80800000u));
    EXPECT_EQ(argb(w, 15, 15), 0xff00ff00u);

    // Pixels written in a frame are blended over the layers; a layer's
    // new picture (a new key) replaces the old one.
    pixels = surface->pixels(QSize(100, 40));
    ASSERT_TRUE(pixels);
    QPainter(pixels).fillRect(QRect(0, 30, 10, 10), QColor(255, 255, 255));
    layers[1] = {3, solid({20, 20}, QColor(0, 0, 0)), {10, 10}, 1};
    surface->present(QRect(0, 0, 100, 40), layers, QRect(0, 30, 10, 10));
    EXPECT_EQ(argb(w, 5, 35), 0xffffffffu);
    EXPECT_EQ(argb(w, 15, 15), 0xff000000u);
    EXPECT_THAT(argb(w, 45, 5), NearPixel(0x40400000u));
    EXPECT_EQ(argb(w, 95, 35), 0xff0000ffu);
}

TEST_F(X11SurfaceTest, NoSurfaceForAWindowThatDoesNotExist) {
    EXPECT_FALSE(X11Surface::create(connection_, 0));
    EXPECT_FALSE(X11Surface::create(connection_, 0x7fffff));
    EXPECT_FALSE(X11Surface::create(nullptr, 1));
}

// A window left to the toolkit's painting says why in the application's log.
TEST_F(X11SurfaceTest, SaysWhyThereIsNoSurface) {
    struct Case {
        const char* name;
        xcb_connection_t* connection;
        uint32_t window;
        const char* why;
    };
    const Case cases[] = {
        {"NoConnection", nullptr, 1, "bağlantı yok"},
        {"NoWindow", connection_, 0, "pencere yok"},
        {"WindowNotOnTheServer", connection_, 0x7fffff, "bulunamadı"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        EXPECT_FALSE(X11Surface::create(c.connection, c.window, [&](const std::string& l) { lines.push_back(l); }));
        EXPECT_THAT(lines, ::testing::ElementsAre(::testing::HasSubstr(c.why)));
    }
    std::vector<std::string> lines;
    EXPECT_TRUE(X11Surface::create(connection_, window(8, 8), [&](const std::string& l) { lines.push_back(l); }));
    EXPECT_THAT(lines, ::testing::IsEmpty());
}

}  // namespace
