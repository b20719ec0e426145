/*
 * Covers the choice of language, the lookup and filling of texts, and the contents of the
 * translation table. Turkish texts serve as the keys: L gives the key itself in Turkish and its
 * table entry in English, then fills the placeholders. The first tests vary environment, stored
 * record and preferred languages; the later ones walk the table itself, so a faulty entry fails
 * without any screen using it. The last group covers the alternative wording used on a Linux
 * desktop.
 */
#include "app/L10n.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/English.h"
#include "AppTestServices.h"
#include "support/MacWords.h"

namespace app {
namespace {

// chosen is the setting and effective the language it leads to; the two differ only when chosen is
// system, which is then resolved from the preferred languages.
struct LanguageCase {
    const char* name;
    // Empty leaves the variable out of the simulated environment.
    std::optional<std::string> velkaLang;
    std::optional<std::string> stored;  // the stored record's JSON
    std::vector<std::string> preferred;
    AppLanguage chosen;
    AppLanguage effective;
};

class LanguageChoice : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageChoice, FollowsEnvironmentThenStoredRecordThenSystem) {
    const LanguageCase& c = GetParam();
    apptest::AppTestServices s;
    // The record has to be stored before loadLanguage, because loading is what reads it.
    if (c.stored) s.storeSettings(*c.stored);
    s.loadLanguage(c.velkaLang, c.preferred);
    EXPECT_EQ(L10n::language(), c.chosen);
    EXPECT_EQ(L10n::effective(), c.effective);
    // The locale follows the effective language, so a system setting that resolves to Turkish
    // gives tr_TR.
    EXPECT_EQ(L10n::locale(), c.effective == AppLanguage::english ? "en_US" : "tr_TR");
}

const char* storedTurkish = R"({"language":"turkish"})";
const char* storedEnglish = R"({"language":"english"})";

// Each source is passed over when it gives no usable answer. "EN" is not "en", so the stored
// Turkish wins; "de" is ignored likewise. A record with an unknown shape is dropped as a whole,
// together with its valid language. Of the preferred list only the first entry counts, by its
// language part: {"en-TR", "tr"} is English, and an empty list is English too.
INSTANTIATE_TEST_SUITE_P(
    L10n, LanguageChoice,
    testing::Values(
        LanguageCase{"envEnglishBeatsStoredTurkish", "en", storedTurkish, {"tr-TR"}, AppLanguage::english,
                     AppLanguage::english},
        LanguageCase{"envTurkishBeatsStoredEnglish", "tr", storedEnglish, {"en-US"}, AppLanguage::turkish,
                     AppLanguage::turkish},
        LanguageCase{"envComparedExactly", "EN", storedTurkish, {"en-US"}, AppLanguage::turkish,
                     AppLanguage::turkish},
        LanguageCase{"otherEnvIgnored", "de", std::nullopt, {"tr-TR"}, AppLanguage::system, AppLanguage::turkish},
        LanguageCase{"storedSystemFollowsPreferred", std::nullopt, R"({"language":"system"})", {"tr-TR"},
                     AppLanguage::system, AppLanguage::turkish},
        LanguageCase{"onlyFirstPreferredCounts", std::nullopt, std::nullopt, {"en-TR", "tr"}, AppLanguage::system,
                     AppLanguage::english},
        LanguageCase{"preferredComparedLowercased", std::nullopt, std::nullopt, {"TR"}, AppLanguage::system,
                     AppLanguage::turkish},
        LanguageCase{"noPreferredMeansEnglish", std::nullopt, std::nullopt, {}, AppLanguage::system,
                     AppLanguage::english},
        LanguageCase{"undecodableRecordLeavesSystem", std::nullopt, R"({"language":"turkish","shape":"star"})",
                     {"en-GB"}, AppLanguage::system, AppLanguage::english},
        LanguageCase{"storedTurkish", std::nullopt, storedTurkish, {"en-US"}, AppLanguage::turkish,
                     AppLanguage::turkish}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST(L10n, SystemLanguageIsWorkedOutAgainOnEveryUse) {
    apptest::AppTestServices s;
    s.loadLanguage(std::nullopt, {"en-US"});
    EXPECT_EQ(L("Pil"), "Battery");
    // There is no second load: the next L call must already answer in Turkish, so a result kept
    // from the first call would be wrong.
    s.system.setPreferredLanguages({"tr-TR"});
    EXPECT_EQ(L("Pil"), "Pil");
}

TEST(L10n, LooksTextsUpInTheEnglishTable) {
    apptest::AppTestServices s;
    s.useEnglish();
    EXPECT_EQ(L("Pil"), "Battery");
    // A text without an entry comes back unchanged, so a forgotten translation shows up as Turkish
    // in the English interface.
    EXPECT_EQ(L("Bu metin tabloda yok"), "Bu metin tabloda yok");
    // The template is translated first and filled afterwards, so the key must be passed with its
    // placeholders and not as a finished text.
    EXPECT_EQ(L("%@ sa %@ dk", {"1", "30"}), "1 h 30 min");
    s.useTurkish();
    EXPECT_EQ(L("Pil"), "Pil");
    EXPECT_EQ(L("Bu metin tabloda yok"), "Bu metin tabloda yok");
    EXPECT_EQ(L("%@ sa %@ dk", {"1", "30"}), "1 sa 30 dk");
}

// A template, its arguments and the filled result.
struct FillCase {
    const char* name;
    const char* text;
    std::vector<std::string> args;
    const char* expected;
};

class TemplateFilling : public testing::TestWithParam<FillCase> {};

TEST_P(TemplateFilling, FillsPlaceholders) {
    const FillCase& c = GetParam();
    // The views point into the parameter's own strings, which outlive the call.
    std::vector<std::string_view> views(c.args.begin(), c.args.end());
    std::string out;
    // The arguments are passed as a braced list, whose length is fixed in the source, so each
    // count needs its own call. The default passes three; a row with more would need another case.
    switch (views.size()) {
        case 0: out = fillTemplate(c.text, {}); break;
        case 1: out = fillTemplate(c.text, {views[0]}); break;
        case 2: out = fillTemplate(c.text, {views[0], views[1]}); break;
        default: out = fillTemplate(c.text, {views[0], views[1], views[2]}); break;
    }
    EXPECT_EQ(out, c.expected);
}

// Numbered placeholders count from 1 and may reorder or repeat arguments: "%2$@ önce %1$@" with a
// and b gives "b önce a". A placeholder without an argument stays as it is, and a surplus argument
// is dropped. Inserted text is not scanned again: filling "%@ / %@" with "%@" and "b" gives "%@ /
// b", not "b / %@".
INSTANTIATE_TEST_SUITE_P(
    L10n, TemplateFilling,
    testing::Values(FillCase{"sequential", "%@ sa %@ dk", {"1", "30"}, "1 sa 30 dk"},
                    FillCase{"positionalReorders", "%2$@ önce %1$@", {"a", "b"}, "b önce a"},
                    FillCase{"positionalRepeats", "%1$@-%1$@ %2$@", {"x", "y"}, "x-x y"},
                    FillCase{"positionalWithoutArgumentStays", "%1$@ %3$@", {"x"}, "x %3$@"},
                    FillCase{"extraArgumentsDropped", "%@ kaldı", {"5 dk", "fazla"}, "5 dk kaldı"},
                    FillCase{"missingArgumentsLeavePlaceholder", "%@ ve %@ dosya daha", {"a.txt"},
                             "a.txt ve %@ dosya daha"},
                    FillCase{"argumentsAreNotReadAsPlaceholders", "%@ / %@", {"%@", "b"}, "%@ / b"},
                    FillCase{"otherDirectivesUntouched", "%d %s %@", {"x"}, "%d %s x"},
                    FillCase{"noPlaceholders", "Pil", {"x"}, "Pil"}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(EnglishTable, HoldsEveryKeyWithMatchingPlaceholders) {
    const auto& table = English::table();
    // An exact count, so adding or removing an entry means changing this number as well.
    EXPECT_EQ(table.size(), 669u);
    for (const auto& [key, value] : table) {
        auto count = [](const std::string& s) {
            size_t n = 0;
            // Steps over the two characters of the placeholder just found.
            for (size_t at = s.find("%@"); at != std::string::npos; at = s.find("%@", at + 2)) ++n;
            return n;
        };
        EXPECT_FALSE(value.empty()) << key;
        // With fewer placeholders in the translation an argument would be lost; with more, a bare
        // "%@" would stay in the text.
        EXPECT_EQ(count(key), count(value)) << key;
        // Numbered placeholders are kept out of the keys; the count above looks for "%@" and would
        // miss "%1$@".
        EXPECT_EQ(key.find("$@"), std::string::npos) << key;
    }
}

// Lookup compares the exact bytes, so a leading space, a curly apostrophe or a single ellipsis
// character belongs to the key. Two keys may share a translation, as both words for "Disconnected"
// do, so an English text does not lead back to one key.
TEST(EnglishTable, KeysMatchByteForByte) {
    struct Row {
        const char* key;
        const char* value;
    };
    const Row rows[] = {
        {" (tahmini)", " (estimated)"},
        {"%@ kaldı", "%@ left"},
        {"%@ sa %@ dk", "%@ h %@ min"},
        {"Ayrıldı", "Disconnected"},
        {"Bağlantı kesildi", "Disconnected"},
        {"Web'de ara: “%@”", "Search the web for “%@”"},
        {"Velka Notch’tan Çık", "Quit Velka Notch"},
        {"Ekran kaydı başlamadı (Ekran Kaydı izni?)", "Screen recording didn’t start (Screen Recording permission?)"},
        {"İzin bekleniyor…", "Waiting for permission…"},
        {"↩ aç", "↩ open"},
        {"Yapıştırmak için ⌘V", "⌘V to paste"},
        {"Sürüyor · bitiş %@", "Ongoing · ends %@"},
        {"Orta", "Center"},
        {"şimdi", "now"},
        {"%@ önce", "%@ ago"},
        {"Yandaki Velka Notch simgesini listeye sürükle (ya da + ile Uygulamalar'dan Velka Notch'u seç).",
         "Drag the Velka Notch icon on the right into the list (or click + and choose Velka Notch in Applications)."},
        {"İzni verdiğin hâlde birkaç saniyede algılanmazsa Velka Notch'u yeniden başlat.",
         "If it isn't detected within a few seconds after granting, restart Velka Notch."},
        {"Wi-Fi ağlarının adları için macOS Konum izni istiyor; o zamana kadar hepsi “Wi-Fi” diye toplanır.",
         "macOS needs Location access to show Wi-Fi network names; until then they're all counted as “Wi-Fi”."},
        {"macOS'un hız testiyle ölçer (yaklaşık 15 saniye; Apple'ın sunucularına bağlanır)",
         "Uses macOS's speed test (about 15 seconds; connects to Apple's servers)"},
        {"Ağlar aranıyor…", "Looking for networks…"},
        {"Bağlan", "Join"},
    };
    for (const Row& r : rows) {
        const std::string* v = English::lookup(r.key);
        // Must stop the test on a null result, because the next line dereferences it.
        ASSERT_NE(v, nullptr) << r.key;
        EXPECT_EQ(*v, r.value) << r.key;
    }
    // Near misses of keys listed above: without the leading space, with a straight apostrophe,
    // with three full stops.
    EXPECT_EQ(English::lookup("(tahmini)"), nullptr);
    EXPECT_EQ(English::lookup("Velka Notch'tan Çık"), nullptr);  // plain apostrophe is another text
    EXPECT_EQ(English::lookup("İzin bekleniyor..."), nullptr);
}

// The note comes from a function but also has to be a key of the table. If its wording changes
// without the entry, lookup returns null and the English text is gone.
TEST(EnglishTable, LyricsNoteNamesTheServiceHost) {
    const std::string note = English::lyricsServiceNote();
    EXPECT_EQ(note, "Sözler lrclib.net'ten alınır; çalan şarkının adı ve sanatçısı oraya gönderilir.");
    const std::string* english = English::lookup(note);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(*english, "Lyrics come from lrclib.net; the title and artist of the playing song are sent there.");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// On the Linux desktop the texts that speak of a Mac say what is true there,
// in both languages; elsewhere (the simulated Mac) they keep the Mac's words.
TEST(LinuxForms, TextsOfTheMacReadAsOnLinuxOnTheDesktopOnly) {
    apptest::AppTestServices s;
    const std::string awake = "Mac'in ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için.";
    struct Row {
        const char* language;
        bool desktop;
        const char* expected;
    };
    // One text in both languages, with and without the desktop, to show that the two settings work
    // independently.
    for (const Row& row : {Row{"tr", false, "Mac'in ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için."},
                           Row{"en", false, "Your Mac and display stay awake; for a download, a presentation or a long job."},
                           Row{"tr", true, "Bilgisayarın ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için."},
                           Row{"en", true, "Your computer and display stay awake; for a download, a presentation or a long job."}}) {
        SCOPED_TRACE(std::string(row.language) + (row.desktop ? " desktop" : " Mac"));
        s.loadLanguage(std::string(row.language));
        // Set in each round, so no row depends on what the one before it left behind.
        L10n::setLinuxDesktop(row.desktop);
        EXPECT_EQ(L(awake), row.expected);
    }
    // The flag is process-wide and was set on L10n directly, so the fixture's linuxDesktop is
    // still false and its destructor will not call followLinuxDesktop. Without this line the last
    // row's setting could reach later tests.
    L10n::setLinuxDesktop(false);
}

// Every text that speaks of the Mac has its Linux desktop form in both
// languages, and that form speaks of no Mac and keeps the text's
// placeholders: a new Mac text without one fails here, not in front of a user.
TEST(LinuxForms, EveryTextThatNamesTheMacHasOneThatDoesNot) {
    // The table's keys hold "%@" only ("%20" is a percentage).
    const auto placeholders = [](std::string_view text) {
        int n = 0;
        for (size_t at = text.find("%@"); at != std::string_view::npos; at = text.find("%@", at + 2)) ++n;
        return n;
    };
    // Counts the rows with a Linux form in either language; the lower bound at the end fails if
    // the forms vanish from the table.
    int forms = 0;
    for (const English::Row& row : English::rows()) {
        SCOPED_TRACE(std::string(row.turkish));
        // Naming the Mac in one language is enough to require forms in both.
        const bool mac = !testsupport::macWordsIn(row.turkish).empty() || !testsupport::macWordsIn(row.english).empty();
        if (!row.linuxTurkish.empty() || !row.linuxEnglish.empty()) ++forms;
        // A row that has a Linux form is examined even if neither of its texts names the Mac.
        if (!mac && row.linuxTurkish.empty()) continue;
        // Ends the whole test at the first row without a form; the trace above names the text.
        ASSERT_FALSE(row.linuxTurkish.empty());
        ASSERT_FALSE(row.linuxEnglish.empty());
        for (const std::string_view form : {row.linuxTurkish, row.linuxEnglish}) {
            // Compared with an empty list so that a failure prints the words that were found.
            EXPECT_EQ(testsupport::macWordsIn(form), std::vector<std::string>{}) << form;
            // Both forms are measured against the Turkish key, since the same arguments are filled
            // into whichever form is shown.
            EXPECT_EQ(placeholders(form), placeholders(row.turkish)) << form;
        }
        // Compares addresses, so row must stay a reference into the table and not become a copy. A
        // second row with the same Turkish text would fail here as well, since one lookup cannot
        // return both.
        EXPECT_EQ(English::linuxForm(row.turkish), &row);
    }
    EXPECT_GT(forms, 60);
    // A text without a form of its own gives null, not a row with empty forms.
    EXPECT_EQ(English::linuxForm("Şarj oluyor"), nullptr);
}

}  // namespace
}  // namespace app
