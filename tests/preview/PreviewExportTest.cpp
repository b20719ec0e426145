#include "preview/PreviewExporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/AppTestServices.h"
#include "app/L10n.h"
#include "support/GuiApp.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"
#include "ui/core/Layout.h"
#include "ui/core/Node.h"

namespace preview {
namespace {

namespace fs = std::filesystem;

// Every island state, in the order they are drawn.
const char* const kIslandStates[] = {
    "kapali", "kompakt", "baloncuk", "uyari", "genis", "ses-hoparlor", "ses-sessiz", "sarj-animasyonu",
    "sarj-animasyonu-yarim", "klavye-dili", "klavye-dili-genis", "klavye-isigi", "parlaklik", "parlaklik-kompakt",
    "ses-airpods", "zamanlayici-genis", "zamanlayici-bitti", "kronometre-genis", "panel", "panel-bos",
    "panel-pilde", "panel-pil-az", "arama", "arama-hesap", "arama-zamanlayici", "arama-ayar", "arama-cevir",
    "arama-kisayol", "arama-takvim", "panel-zamanlayici", "panel-hizli", "panel-prompter", "prompter",
    "prompter-ses", "panel-hizli-aydinlik", "panel-wifi", "panel-wifi-sifre", "panel-bluetooth", "panel-uyanik",
    "panel-odak", "panel-raf", "panel-raf-bos", "raf-birak", "panel-ses", "panel-asagi", "panel-veri",
    "ajan-calisiyor", "ajan-baloncuk-solda", "ajan-dans-hula", "ajan-dans-breakdance", "ajan-dans-pop",
    "ajan-dans-sallanma", "ajan-dans-meditasyon", "ajan-dans-sersem", "ajan-dans-dertli", "ajan-dans-metal",
    "ajan-dans-gitar", "ajan-dans-akustik", "ajan-dans-davul", "ajan-dans-yumruk", "ajan-dans-sef",
    "ajan-dans-halay", "ajan-dans-oryantal", "ajan-onay", "ajan-bitti", "ajan-soru", "ajan-yaz",
    "ajan-bitti-yanitla", "ajan-uyku", "ajan-liste", "ajan-kullanim", "bt-airpods", "bt-airpods-yari",
    "bt-airpods-kompakt", "bt-kulaklik", "bt-kulaklik-acilis", "bt-kulaklik-dalga", "bt-kulaklik-kompakt",
    "bt-baseus", "bildirim-mesaj", "bildirim-mail", "bildirim-cevapla", "bildirim-gorsel", "bildirim-gizli",
    "bt-baseus-kapali", "bt-baseus-kompakt", "bt-ayrildi", "gizlilik", "odak-acik", "odak-kapali", "odak-uzerine",
    "odak-kompakt", "takvim-uyari", "takvim-yer", "takvim-kompakt", "takvim-baloncuk", "takvim-basladi",
    "mikrofon-modu", "mikrofon-modu-yok", "gizlilik-nokta", "gizlilik-nokta-mikrofon", "gizlilik-uzerine",
    "muzik-kompakt", "muzik-isik-vurus", "muzik-isik-sakin", "dikkat-onay", "dikkat-pil", "dikkat-sarj",
    "muzik-sessiz", "muzik-baloncuk", "muzik-genis", "muzik-sozler", "muzik-sozler-yok", "muzik-kaynaklar",
    "muzik-ses", "muzik-ses-sessiz",
};

// A notch of 185 x 32 pt: the largest island is 433 x 260 pt; the image adds
// 120 pt across and 10 down, at 2 pixels per point.
constexpr int kIslandWidth = (433 + 120) * 2, kIslandHeight = (260 + 10) * 2;
// Floating (no notch, 30 pt high): 433 x 258 pt, plus 120 and 50.
constexpr int kFloatingWidth = (433 + 120) * 2, kFloatingHeight = (258 + 50) * 2;

class PreviewExportTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::guiApp();
        services.useTurkish();
        for (const char* v : {"VELKA_PREVIEW_ONLY", "VELKA_PREVIEW_PLAIN", "VELKA_PREVIEW_SCALE",
                              "VELKA_PREVIEW_TILE_BACKGROUNDS"})
            ::unsetenv(v);
    }
    void TearDown() override {
        for (const char* v : {"VELKA_PREVIEW_ONLY", "VELKA_PREVIEW_PLAIN", "VELKA_PREVIEW_SCALE"}) ::unsetenv(v);
    }
    int exportTo(const fs::path& folder) {
        out.str({});
        err.str({});
        return PreviewExporter::run(folder, out, err);
    }
    static std::set<std::string> filesIn(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }
    static QImage load(const fs::path& file) {
        QImage image(QString::fromStdString(file.string()), "PNG");
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    apptest::AppTestServices services;
    testsupport::TempHome dir;
    std::ostringstream out, err;
};

// One full export: every file the exporter names is there, a PNG of its
// size, with the island black, glows coloured and the battery drawn.
TEST_F(PreviewExportTest, WritesEveryImageAtItsSize) {
    const fs::path folder = dir.path() / "out" / "nested";
    ASSERT_EQ(exportTo(folder), 0) << err.str();

    std::set<std::string> expected{"menubar.png", "menu-acik.png", "menu-koyu.png", "menu-sinir-acik.png",
                                   "menu-sinir-koyu.png", "ada-havada-kompakt.png", "ada-havada-acik.png",
                                   "ayarlar.png", "tam-disk.png", "bildirim-rehberi.png"};
    for (const char* name : kIslandStates) expected.insert(std::string("ada-") + name + ".png");
    EXPECT_EQ(std::size(kIslandStates), 116u);
    EXPECT_EQ(filesIn(folder), expected);

    for (const auto& name : expected) {
        const QImage image = load(folder / name);
        ASSERT_FALSE(image.isNull()) << name;
        QSize want;
        if (name == "menubar.png")
            want = {2880, 420};
        else if (name == "ayarlar.png")
            want = {1000, 3000};
        else if (name == "tam-disk.png" || name == "bildirim-rehberi.png")
            want = image.size();  // its fitting size
        else if (name.rfind("ada-havada-", 0) == 0)
            want = {kFloatingWidth, kFloatingHeight};
        else if (name.rfind("ada-", 0) == 0)
            want = {kIslandWidth, kIslandHeight};
        else
            want = {600, image.height()};  // the menu: 300 pt wide, its own height
        EXPECT_EQ(image.size(), want) << name;
    }

    // The closed island: black under the notch, the desktop's gradient beside it.
    const QImage closed = load(folder / "ada-kapali.png");
    EXPECT_EQ(closed.pixelColor(kIslandWidth / 2, 20), QColor(Qt::black));
    EXPECT_GT(closed.pixelColor(10, kIslandHeight - 10).blue(), 80);
    // The music glow is coloured below the compact island; without it, not.
    const QColor glow = load(folder / "ada-muzik-isik-vurus.png").pixelColor(kIslandWidth / 2, 70);
    const QColor plain = load(folder / "ada-muzik-kompakt.png").pixelColor(kIslandWidth / 2, 70);
    EXPECT_GT(glow.red() - glow.blue(), plain.red() - plain.blue() + 30) << glow.name().toStdString();
    // The charging attention glow is green under the alert.
    const QImage charging = load(folder / "ada-dikkat-sarj.png");
    bool green = false;
    for (int y = 150; y < 300 && !green; y += 4) {
        const QColor c = charging.pixelColor(kIslandWidth / 2, y);
        green = c.green() > c.red() + 40 && c.green() > c.blue() + 40;
    }
    EXPECT_TRUE(green);
    // The menu-bar grid: a battery drawn in the first light cell (right-aligned
    // in 96 pt with an 8-pt margin), light half light and dark half dark.
    const QImage bar = load(folder / "menubar.png");
    EXPECT_GT(bar.pixelColor(5, 5).lightness(), 220);
    EXPECT_LT(bar.pixelColor(1440 + 5, 5).lightness(), 50);
    int drawn = 0;
    for (int x = (96 - 8 - 40) * 3; x < (96 - 8) * 3; ++x)
        for (int y = 3 * 3; y < 25 * 3; ++y) drawn += bar.pixelColor(x, y).lightness() < 150;
    EXPECT_GT(drawn, 200);
    // The light and the dark menu differ in their background.
    EXPECT_GT(load(folder / "menu-acik.png").pixelColor(2, 2).lightness(),
              load(folder / "menu-koyu.png").pixelColor(2, 2).lightness() + 100);

    // Kept where people look at the snapshots.
    const fs::path shots = testsupport::snapshotFolder("preview");
    for (const auto& name : expected)
        fs::copy_file(folder / name, shots / name, fs::copy_options::overwrite_existing);

    // One line on standard output; the progress of the five groups beside it.
    EXPECT_EQ(out.str(), "Önizlemeler: " + folder.string() + "\n");
    const std::string progress = err.str();
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 5) << progress;
}

// What the island images show, as the export lays them out: the texts and
// symbols drawn, and the frames of marked views.
class PreviewContentTest : public PreviewExportTest {
protected:
    struct Shown {
        std::set<uint64_t> keys;
        std::set<std::string> marks;
    };
    static void collect(const ui::Element& e, Shown& shown) {
        if (!e.node) return;
        if (auto key = e.node->contentKey(e)) shown.keys.insert(*key);
        for (const ui::Element* child : e.children) collect(*child, shown);
    }
    static uint64_t textKey(const std::string& text) { return qHash(QString::fromStdString(text)); }

    std::map<std::string, Shown> exportStates(const std::string& only) {
        ::setenv("VELKA_PREVIEW_ONLY", only.c_str(), 1);
        std::map<std::string, Shown> drawn;
        const auto marks = {"hub-mirror-button", "hub-song-button", "hub-search", "prompter-record"};
        out.str({});
        err.str({});
        EXPECT_EQ(PreviewExporter::run(dir.path(), out, err,
                                       [&](const std::string& file, const ui::LayoutResult& layout) {
                                           Shown& shown = drawn[file];
                                           collect(layout.root(), shown);
                                           for (const char* mark : marks)
                                               if (layout.frame(mark)) shown.marks.insert(mark);
                                       }),
                  0)
            << err.str();
        return drawn;
    }
};

// The timed samples are drawn at the moment they were set up: the countdown
// has 12:34 left and the track is 1:14 in, as the samples say, however long
// the island takes to come to rest before the picture.
TEST_F(PreviewContentTest, TimedSamplesShowTheirOwnTimes) {
    auto drawn = exportStates("zamanlayici-genis,muzik-genis,ada-havada-acik");
    ASSERT_EQ(drawn.size(), 3u);
    for (const char* file : {"ada-zamanlayici-genis.png", "ada-havada-acik.png"}) {
        EXPECT_TRUE(drawn[file].keys.contains(textKey("12:34"))) << file;
        EXPECT_FALSE(drawn[file].keys.contains(textKey("12:32"))) << file;
    }
    EXPECT_TRUE(drawn["ada-muzik-genis.png"].keys.contains(textKey("1:14")));
    EXPECT_FALSE(drawn["ada-muzik-genis.png"].keys.contains(textKey("1:16")));
}

// The running teleprompter's images have its recorder, and the shortcut
// search shows, of its three sample shortcuts, the one its query names (the
// others match nothing of it).
TEST_F(PreviewContentTest, ThePrompterHasItsRecorderAndTheShortcutSearchItsSample) {
    auto drawn = exportStates("prompter,arama-kisayol");
    for (const char* file : {"ada-prompter.png", "ada-prompter-ses.png"}) {
        ASSERT_TRUE(drawn.contains(file)) << file;
        EXPECT_TRUE(drawn[file].marks.contains("prompter-record")) << file;
    }
    const bool english = app::L10n::isEnglish();
    const std::vector<std::pair<std::string, bool>> samples{
        {english ? "Start Work Mode" : "Çalışma Modunu Başlat", true},
        {english ? "Morning Routine" : "Sabah Rutini", false},
        {english ? "Resize Images" : "Görselleri Küçült", false}};
    ASSERT_TRUE(drawn.contains("ada-arama-kisayol.png"));
    const auto& search = drawn["ada-arama-kisayol.png"];
    for (const auto& [name, shown] : samples) EXPECT_EQ(search.keys.contains(textKey(name)), shown) << name;
    EXPECT_TRUE(search.keys.contains(textKey(english ? "Shortcut" : "Kısayol")));
}

// Every hub image has the header the running hub has: the camera button
// beside the search on the left, the song button on the right. (The lower
// sections and the data section are drawn alone, without the hub's header.)
TEST_F(PreviewContentTest, HubImagesHaveTheCameraAndSongButtons) {
    auto drawn = exportStates("panel");
    EXPECT_EQ(drawn.size(), 18u);
    for (const auto& [file, shown] : drawn) {
        if (file == "ada-panel-asagi.png" || file == "ada-panel-veri.png") continue;
        SCOPED_TRACE(file);
        EXPECT_TRUE(shown.marks.contains("hub-search"));
        EXPECT_TRUE(shown.marks.contains("hub-mirror-button"));
        EXPECT_TRUE(shown.marks.contains("hub-song-button"));
    }
    // The buttons are drawn: light glyphs on the black header, left and
    // right of the notch.
    const QImage panel = load(dir.path() / "ada-panel.png");
    auto lightIn = [&](int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 2 * 8; y < 2 * 34; ++y) n += panel.pixelColor(x, y).lightness() > 150;
        return n;
    };
    EXPECT_GT(lightIn(kIslandWidth / 2 - 2 * 150, kIslandWidth / 2 - 2 * 93), 20) << "camera";
    EXPECT_GT(lightIn(kIslandWidth / 2 + 2 * 93, kIslandWidth / 2 + 2 * 125), 20) << "song";
}

TEST_F(PreviewExportTest, NameFilter) {
    struct Case {
        std::optional<std::string> only;
        std::string name;
        bool selected;
    };
    const Case cases[] = {
        {std::nullopt, "kapali", true},
        {"kapali,muzik-ses", "muzik-ses-sessiz", true},
        // A plain prefix: "muzik-sessiz" begins with "muzik-ses" too.
        {"kapali,muzik-ses", "muzik-sessiz", true},
        {"kapali,muzik-ses", "muzik-kompakt", false},
        {"panel", "panel-wifi-sifre", true},
        {"", "kapali", false},
        {",,", "kapali", false},
        {"ada-havada", "ada-havada-acik", true},
        {"kompakt", "ada-havada-kompakt", false},
        {"Kapali", "kapali", false},
        {" kapali", "kapali", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewExporter::selected(c.name, c.only), c.selected) << c.only.value_or("(none)") << " " << c.name;
    EXPECT_EQ(PreviewExporter::scaleFrom(nullptr), 2);
    EXPECT_EQ(PreviewExporter::scaleFrom("3"), 3);
    EXPECT_EQ(PreviewExporter::scaleFrom("1.5"), 1.5);
    EXPECT_EQ(PreviewExporter::scaleFrom("true"), 2);
    EXPECT_EQ(PreviewExporter::scaleFrom("1e9"), 2);
}

// The environment: only the states asked for, at the scale asked for,
// without the backdrop when plain; the floating images stay at 2x.
TEST_F(PreviewExportTest, EnvironmentChoosesStatesScaleAndBackdrop) {
    ::setenv("VELKA_PREVIEW_ONLY", "kapali,ada-havada-k", 1);
    ::setenv("VELKA_PREVIEW_SCALE", "3", 1);
    ::setenv("VELKA_PREVIEW_PLAIN", "1", 1);
    ASSERT_EQ(exportTo(dir.path()), 0);
    const auto files = filesIn(dir.path());
    EXPECT_EQ(files, (std::set<std::string>{"menubar.png", "menu-acik.png", "menu-koyu.png", "menu-sinir-acik.png",
                                            "menu-sinir-koyu.png", "ada-kapali.png", "ada-havada-kompakt.png",
                                            "ayarlar.png", "tam-disk.png", "bildirim-rehberi.png"}));
    const QImage closed = load(dir.path() / "ada-kapali.png");
    EXPECT_EQ(closed.size(), QSize(kIslandWidth * 3 / 2, kIslandHeight * 3 / 2));
    EXPECT_EQ(closed.pixelColor(5, closed.height() - 5).alpha(), 0);
    EXPECT_EQ(closed.pixelColor(closed.width() / 2, 20).alpha(), 255);
    EXPECT_EQ(load(dir.path() / "ada-havada-kompakt.png").size(), QSize(kFloatingWidth, kFloatingHeight));

    ::setenv("VELKA_PREVIEW_PLAIN", "true", 1);  // only "1" means plain
    ::setenv("VELKA_PREVIEW_SCALE", "x", 1);
    ASSERT_EQ(exportTo(dir.path()), 0);
    const QImage again = load(dir.path() / "ada-kapali.png");
    EXPECT_EQ(again.size(), QSize(kIslandWidth, kIslandHeight));
    EXPECT_EQ(again.pixelColor(5, again.height() - 5).alpha(), 255);
}

// Only its own files are written: what else is in the folder stays, and a
// link in the place of one of its files is replaced, not written through.
TEST_F(PreviewExportTest, OverwritesOnlyItsOwnFiles) {
    ::setenv("VELKA_PREVIEW_ONLY", "", 1);
    const fs::path target = dir.path() / "elsewhere.txt";
    std::ofstream(target) << "keep";
    std::ofstream(dir.path() / "notes.txt") << "mine";
    fs::create_symlink(target, dir.path() / "menubar.png");
    ASSERT_EQ(exportTo(dir.path()), 0);
    std::ifstream kept(target);
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "menubar.png"));
    EXPECT_FALSE(load(dir.path() / "menubar.png").isNull());
    EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "ada-kapali.png"));  // an empty filter draws no island
}

TEST_F(PreviewExportTest, RefusesAFolderItCannotMakeOrWrite) {
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_EQ(exportTo(dir.path() / "file" / "sub"), 2);
    EXPECT_NE(err.str().find("Önizleme klasörü yazılamıyor"), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());

    if (::geteuid() != 0) {  // root writes anywhere
        const fs::path locked = dir.path() / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(exportTo(locked), 2);
        fs::permissions(locked, fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace preview
