/*
 * Turns the toolkit's font descriptions into Qt fonts and supplies the device their text is
 * measured on. makeQFont first makes sure the font files are registered, then picks a family by
 * design and sets size and weight. The registration runs once per process and is shared by all
 * callers.
 */
#include "ui/drawing/Font.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <mutex>

namespace ui {

int numericWeight(FontWeight w) {
    switch (w) {
        case FontWeight::ultraLight:
            return 100;
        case FontWeight::thin:
            return 200;
        case FontWeight::light:
            return 300;
        case FontWeight::regular:
            return 400;
        case FontWeight::medium:
            return 500;
        case FontWeight::semibold:
            return 600;
        case FontWeight::bold:
            return 700;
        case FontWeight::heavy:
            return 800;
        case FontWeight::black:
            return 900;
    }
    // Reached only by a value outside the enumeration, which is then treated as regular.
    return 400;
}

void ensureFontsLoaded() {
    static std::once_flag once;
    // Callers on other threads wait here until registration is done, so none looks up a family too
    // early.
    std::call_once(once, [] {
        // Registering the files ourselves keeps the look independent of the
        // machine's font configuration.
        const QDir inter("/usr/share/fonts/opentype/inter");
        for (const QString& file : inter.entryList({"Inter-*.otf"}, QDir::Files)) {
            // Of the italics, only the regular one and names containing BoldItalic are taken:
            // Inter-SemiBoldItalic.otf passes, Inter-LightItalic.otf does not.
            if (!file.contains("Italic") || file == "Inter-Italic.otf" ||
                file.contains("BoldItalic")) {
                QFontDatabase::addApplicationFont(inter.filePath(file));
            }
        }
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        QFontDatabase::addApplicationFont(
            "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
        QFontDatabase::addApplicationFont(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    });
}

QPaintDevice* measureDevice() {
    // Made on first use and kept until the process ends, so callers must not delete it.
    static QImage* device = [] {
        auto* img = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        img->setDotsPerMeterX(2835);  // 72 dpi
        img->setDotsPerMeterY(2835);
        return img;
    }();
    return device;
}

QFont makeQFont(const Font& font) {
    ensureFontsLoaded();
    QFont f;
    switch (font.design) {
        case FontDesign::monospaced:
            f.setFamily(QStringLiteral("DejaVu Sans Mono"));
            break;
        case FontDesign::serif:
            f.setFamily(QStringLiteral("DejaVu Serif"));
            break;
        default:
            f.setFamily(QStringLiteral("Inter"));
            break;
    }
    // Qt rejects point sizes of zero or less, so those become a tiny positive one.
    f.setPointSizeF(font.size > 0 ? font.size : 0.01);
    f.setWeight(static_cast<QFont::Weight>(numericWeight(font.weight)));
    f.setItalic(font.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setKerning(true);
    return f;
}

}  // namespace ui
