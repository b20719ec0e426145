// Pictures are read in the formats the application knows, told by their
// first bytes, and reading one opens no other format's decoder.
#include "ui/drawing/ImageFormats.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <set>
#include <string>

#include "support/GuiApp.h"
#include "support/TestEnv.h"

namespace {

using namespace std::string_literals;

struct HeadCase {
    const char* name;
    std::string head;
    const char* format;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class ImageFormatOf : public testing::TestWithParam<HeadCase> {};

TEST_P(ImageFormatOf, NamesTheFormatByItsFirstBytes) {
    EXPECT_EQ(ui::imageFormatOf(GetParam().head).toStdString(), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageFormatOf,
    testing::Values(HeadCase{"Png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "png"},
                    HeadCase{"Jpeg", "\xff\xd8\xff\xe0\0\x10JFIF"s, "jpeg"},
                    HeadCase{"Gif", "GIF89a\1\0\1\0"s, "gif"},
                    HeadCase{"WebP", "RIFF\x24\0\0\0WEBPVP8 "s, "webp"},
                    HeadCase{"Bmp", "BM\x46\0\0\0\0\0\0\0\x36\0\0\0"s, "bmp"},
                    HeadCase{"Ico", "\0\0\1\0\1\0\x10\x10"s, "ico"},
                    HeadCase{"Xpm", "/* XPM */\nstatic char *x[] = {"s, "xpm"},
                    HeadCase{"SvgWithDeclaration", "\xef\xbb\xbf\n  <?xml version=\"1.0\"?>\n<!-- icon -->\n<svg xmlns"s, "svg"},
                    HeadCase{"TiffLittleEndian", "II*\0\x08\0\0\0"s, "tiff"},
                    HeadCase{"TiffBigEndian", "MM\0*\0\0\0\x08"s, "tiff"},
                    // Formats Qt could decode that the application never reads.
                    HeadCase{"Icns", "icns\0\0\x10\0"s, ""},
                    HeadCase{"Tga", "\0\0\x02\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x20\0"s, ""},
                    HeadCase{"Mng", "\x8aMNG\r\n\x1a\n"s, ""},
                    // Other XML, text, a riff that is no picture, nothing.
                    HeadCase{"XmlWithoutSvg", "<?xml version=\"1.0\"?><plist>"s, ""},
                    HeadCase{"Text", "hello"s, ""},
                    HeadCase{"Wave", "RIFF\x24\0\0\0WAVEfmt "s, ""},
                    HeadCase{"Empty", ""s, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The image-format plugins this process maps.
std::set<std::string> mappedFormatPlugins() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find("/imageformats/"); at != std::string::npos)
            found.insert(line.substr(at + 14));
    return found;
}

std::string encoded(const char* format) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

TEST(ImageFormats, APictureOpensItsOwnFormatsDecoderOnly) {
    (void)testsupport::guiApp();
    const std::string png = encoded("PNG");
    const std::string jpeg = encoded("JPEG");
    // Those the writer opened do not count.
    const auto before = mappedFormatPlugins();
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\">"
        "<rect width=\"8\" height=\"6\" fill=\"#f00\"/></svg>\n";
    // PNG is Qt's own: no plugin; JPEG and SVG open theirs.
    EXPECT_EQ(ui::decodeImage(png).size(), QSize(8, 6));
    EXPECT_EQ(ui::decodeImage(jpeg).size(), QSize(8, 6));
    EXPECT_EQ(ui::decodeImage(svg).size(), QSize(8, 6));
    // A TGA is read as nothing, with no decoder asked, as is a PNG cut short.
    EXPECT_TRUE(ui::decodeImage("\0\0\x02\0\0\0\0\0\0\0\0\0\x08\0\x06\0\x20\0"s + std::string(192, '\xff')).isNull());
    EXPECT_TRUE(ui::decodeImage(png.substr(0, 20)).isNull());

    // A file read by name, whatever its name says.
    testsupport::TempHome home;
    const auto file = home.path() / "picture.tiff";
    std::ofstream(file, std::ios::binary) << jpeg;
    QImageReader reader(QString::fromStdString(file.string()));
    ASSERT_TRUE(ui::readKnownFormatOnly(reader));
    EXPECT_EQ(reader.read().size(), QSize(8, 6));

    std::set<std::string> opened;
    for (const auto& plugin : mappedFormatPlugins())
        if (!before.count(plugin)) opened.insert(plugin);
    for (const auto& plugin : opened)
        EXPECT_TRUE(plugin == "libqjpeg.so" || plugin == "libqsvg.so") << plugin << " was opened";
}

}  // namespace
