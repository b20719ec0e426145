/*
 * Checks that thumbnails come from a decode which reports back through the loop, are sized from
 * the requested side, and are kept per file and side, while unreadable input yields no picture and
 * does not block later ones. The fixture writes real files into a temporary home, and its request
 * helper asks once, turns the loop until the generation counter changes, then asks again. Counter
 * and pictures are reached through static functions, not a fixture member, so the tests compare
 * generations with an earlier reading instead of a fixed number. Bytes already in memory take two
 * other ways in: decode answers directly, decodeLater through a callback.
 */
#include "island/Thumbnails.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <fstream>

#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "support/PixelBomb.h"
#include "support/TestEnv.h"

namespace island {
namespace {

class ThumbnailsTest : public testing::Test {
protected:
    void SetUp() override { testsupport::guiApp(); }

    // The format argument chooses the encoder, not the extension in the name. A failed save is
    // recorded with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
    // value, so the path comes back even then.
    std::filesystem::path write(const std::string& name, int w, int h, const char* format) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        const auto path = home.path() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
        return path;
    }

    // Asks until the decode has reported back.
    std::optional<QImage> request(const std::filesystem::path& file, double side) {
        // This call also starts the decode when nothing is there yet. A picture that is already
        // made must return here, since no new decode would change the counter.
        if (auto image = Thumbnails::image(file, side, loop)) return image;
        // Read before the loop turns: a report delivered first would already be counted, and the
        // wait below would see no change.
        const int before = Thumbnails::generation();
        EXPECT_TRUE(loop.runUntil([&] { return Thumbnails::generation() != before; }));
        // Empty when the decode failed, which is how the tests recognise a refused file.
        return Thumbnails::image(file, side, loop);
    }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
};

// The scale is the smallest of 2 * side / short edge, 512 / long edge and 1. For 1000 x 500 at
// side 24 the short edge becomes 48, giving 96 x 48. For 4000 x 100 at side 28 a short edge of 56
// would need a long edge of 2240, so the long edge stops at 512 and the short one is 12.8, rounded
// to 13.
TEST_F(ThumbnailsTest, ShortEdgeIsTwiceTheSideUnlessTheLongEdgePasses512) {
    struct Case {
        const char* name;
        int w, h;
        const char* format;
        double side;
        int expectedW, expectedH;
    };
    for (const Case& c : {Case{"pngLandscape", 1000, 500, "PNG", 24, 96, 48},
                          Case{"jpegPortrait", 300, 600, "JPEG", 28, 56, 112},
                          Case{"stripCappedAt512", 4000, 100, "PNG", 28, 512, 13},
                          Case{"smallImageIsNotEnlarged", 20, 10, "PNG", 28, 20, 10}}) {
        SCOPED_TRACE(c.name);
        const auto file = write(std::string(c.name) + "." + c.format, c.w, c.h, c.format);
        // Each case has a file name of its own, so no earlier case can have made this thumbnail
        // and the first ask must miss.
        EXPECT_FALSE(Thumbnails::image(file, c.side, loop))
            << "never decoded on the caller's thread";
        auto image = request(file, c.side);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.expectedW);
        EXPECT_EQ(image->height(), c.expectedH);
        // Width and height count device pixels; with a ratio of 2 the 96 x 48 picture is drawn 48
        // x 24 units large.
        EXPECT_EQ(image->devicePixelRatio(), 2);
        // Once made, it is there at once.
        EXPECT_TRUE(Thumbnails::image(file, c.side, loop));
    }
}

// If the file alone were the key, the second request would hand back the 48 pixel picture made for
// side 24.
TEST_F(ThumbnailsTest, OneFileWithTwoSidesMakesTwoThumbnails) {
    const auto file = write("two.png", 1000, 500, "PNG");
    EXPECT_EQ(request(file, 24)->height(), 48);
    EXPECT_EQ(request(file, 22)->height(), 44);
}

// The short edge goes from 4000 to 56 and the long one follows to 6000 * 56 / 4000 = 84, far below
// 512, so here the side sets the size.
TEST_F(ThumbnailsTest, HugeImageDecodesToTheCap) {
    const auto file = write("huge.png", 6000, 4000, "PNG");
    auto image = request(file, 28);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 84);
    EXPECT_EQ(image->height(), 56);
}

// A picture of a few kilobytes that claims more pixels than any screen has
// is refused from its header, with a log line, wherever it comes from; one
// just within the bound still decodes.
TEST_F(ThumbnailsTest, APictureOfTooManyPixelsIsRefusedFromItsHeader) {
    testsupport::LogTail log;
    const std::string bomb = testsupport::pixelBombPng(12000, 12000);
    // Keeps the file itself under 204,800 bytes, so only the 144 million claimed pixels can be the
    // ground for refusal.
    ASSERT_LT(bomb.size(), 200u * 1024);
    EXPECT_FALSE(Thumbnails::decode(std::string_view(bomb), 28));
    const auto file = home.path() / "bomb.png";
    ASSERT_TRUE(rt::writeFileAtomic(file, bomb));
    EXPECT_FALSE(request(file, 28));
    const auto said = log.messages();
    // One message comes from the direct decode and one from the file. Since request asks for the
    // file twice, a count of two also shows that its second ask logged nothing more.
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& m) { return m.find("12000 × 12000") != std::string::npos; }),
              2)
        << testing::PrintToString(said);

    const std::string within = testsupport::pixelBombPng(4000, 4000);
    const auto image = Thumbnails::decode(std::string_view(within), 28);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 56);
}

TEST_F(ThumbnailsTest, UnreadableFilesAreNotTriedAgainUntilTheyChange) {
    const auto missing = home.path() / "missing.png";
    EXPECT_FALSE(request(missing, 24));
    const int generation = Thumbnails::generation();
    EXPECT_FALSE(Thumbnails::image(missing, 24, loop));
    loop.runPending();
    // The loop has been turned since the second ask, so a report that was ready would have moved
    // the counter.
    EXPECT_EQ(Thumbnails::generation(), generation) << "no second decode of an unchanged file";

    const auto text = home.path() / "notes.png";
    ASSERT_TRUE(rt::writeFileAtomic(text, "not an image"));
    EXPECT_FALSE(request(text, 24));

    // A file still being written: the first half of a PNG.
    const auto source = write("whole.png", 400, 300, "PNG");
    const std::string bytes = *rt::readFile(source);
    const auto partial = home.path() / "partial.png";
    ASSERT_TRUE(rt::writeFileAtomic(partial, bytes.substr(0, bytes.size() / 2)));
    EXPECT_FALSE(request(partial, 24));
    // Once it is complete it is read after all.
    ASSERT_TRUE(rt::writeFileAtomic(partial, bytes));
    // Same path as the failed half: the remembered failure has to give way once the contents
    // differ. 400 x 300 at side 24 is then 48 high.
    auto image = request(partial, 24);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height(), 48);
    // And so is a missing file once it appears.
    std::filesystem::copy_file(source, missing);
    EXPECT_TRUE(request(missing, 24));
}

// A downloaded cover once was decoded whole on the main thread (a 5000 x 5000
// cover: half a second, and 100 MB kept).
TEST_F(ThumbnailsTest, DownloadedBytesAreDecodedOnTheWorkerScaledToTheSide) {
    QImage source(3000, 1500, QImage::Format_RGB32);
    source.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    struct Case {
        const char* name;
        std::string bytes;
        bool made;
    };
    for (const Case& c : {Case{"png", png.toStdString(), true},
                          Case{"notAnImage", "<html>moved</html>", false}, Case{"empty", "", false}}) {
        SCOPED_TRACE(c.name);
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a picture. With a single optional a failed decode would look like no answer yet.
        std::optional<std::optional<QImage>> answer;
        Thumbnails::decodeLater(c.bytes, 84, loop, [&](std::optional<QImage> image) {
            answer = std::move(image);
        });
        EXPECT_FALSE(answer) << "answers on a later turn of the loop";
        ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
        ASSERT_EQ(answer->has_value(), c.made);
        if (!c.made) continue;
        EXPECT_EQ((*answer)->height(), 168);
        EXPECT_EQ((*answer)->width(), 336);
        EXPECT_EQ((*answer)->devicePixelRatio(), 2);
    }
}

// A FIFO named like an image once held the worker for good: no later
// thumbnail ever appeared.
TEST_F(ThumbnailsTest, AFifoNamedLikeAnImageDoesNotHoldTheWorker) {
    const auto fifo = home.path() / "Images" / "trap.png";
    ASSERT_TRUE(rt::createDirectories(fifo.parent_path()));
    // Opening a FIFO for reading normally blocks until something opens it for writing, which
    // nothing here does. The request must still report back, and the ordinary picture after it
    // must still be decoded.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(request(fifo, 24));
    EXPECT_TRUE(request(write("after.png", 40, 30, "PNG"), 24));
}

}  // namespace
}  // namespace island
