// The symbol table against the icon font.
#include <gtest/gtest.h>

#include <QRawFont>

#include "UiTestSupport.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Symbols.h"

using namespace ui;

// Checks that the symbol table's code points have glyphs in the installed icon font file, and that
// lookups by name find the expected symbols and miss the others.
TEST(Symbols, EveryEntryIsAGlyphOfTheFont) {
    uitest::guiApp();
    const QRawFont font(
        QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        24.0);
    // A font that failed to load would report each symbol as missing, so the test stops here. The
    // size check keeps an empty table from passing the loop unseen.
    ASSERT_TRUE(font.isValid());
    ASSERT_GT(symbolTable().size(), 200u);
    for (const auto& [name, cp] : symbolTable()) {
        EXPECT_TRUE(font.supportsCharacter(static_cast<uint>(cp))) << name;
    }
}

TEST(Symbols, NamesTheInterfaceUsesAndOnesItMustNotFind) {
    for (const char* name :
         {"speaker.wave.2.fill", "checkmark.circle.fill", "airpods.chargingcase.fill",
          "cloud.sun.fill", "square.grid.2x2.fill", "gauge.with.dots.needle.67percent", "xmark"}) {
        EXPECT_TRUE(symbolExists(name)) << name;
    }
    // Fallback rules ask for names that may be missing; they must be.
    for (const char* name : {"", "speaker.wave.4.fill", "airpods.gen5", "SPEAKER.FILL"}) {
        EXPECT_FALSE(symbolExists(name)) << name;
    }
}
