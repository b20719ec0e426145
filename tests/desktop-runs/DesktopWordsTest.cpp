// What the running application says, read from its views' own texts: on
// this Linux machine's platform no window names the Mac or leads to a Mac
// permission, and what the machine lacks says so; the simulated Mac keeps
// the Mac's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunningApp.h"
#include "support/MacWords.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

std::vector<std::string> textsIn(const fs::path& socket, const char* where) {
    const auto reply = ask(socket, {{"event", "texts"}, {"in", where}});
    if (!reply || !reply->contains("texts")) return {};
    return (*reply)["texts"].get<std::vector<std::string>>();
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += t + "\n";
    return all;
}

bool holds(const std::vector<std::string>& texts, std::string_view part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// The hub's pages a person opens, each with a text it shows once drawn.
const std::vector<const char*> kHubPages{"home", "quick", "wifi", "bluetooth", "awake",
                                         "timer", "audio", "focus", "shelf", "song"};

class DesktopWords : public testing::TestWithParam<const char*> {
protected:
    // The application on `platform`, in the parameter's language, with its
    // settings window open; false when it did not come up.
    bool start(const char* platform) {
        if (x_.display().empty()) return false;
        std::vector<std::pair<std::string, std::string>> env{{"VELKA_PLATFORM", platform},
                                                             {"VELKA_LANG", GetParam()}};
        for (const auto& [name, value] : bus_.environment()) env.emplace_back(name, value);
        app_.emplace(home_.path(), socket_, x_.display(), env, "--show-settings");
        return firstIslandState(socket_).has_value();
    }
    // Every text of the settings window, the hub's pages and the status menu,
    // each group once its window shows something.
    std::vector<std::pair<std::string, std::vector<std::string>>> walk() {
        std::vector<std::pair<std::string, std::vector<std::string>>> read;
        std::vector<std::string> settings;
        within(std::chrono::seconds(30), [&] { return !(settings = textsIn(socket_, "settings")).empty(); });
        read.emplace_back("settings", settings);
        for (const char* page : kHubPages) {
            ask(socket_, {{"event", "hubPage"}, {"page", page}});
            std::vector<std::string> texts;
            within(std::chrono::seconds(15), [&] {
                texts = textsIn(socket_, "island");
                // The Bluetooth page says what it found, never only that it
                // is still looking.
                return !texts.empty() && (std::string_view(page) != "bluetooth" ||
                                          !holds(texts, GetParam() == std::string("en") ? "Loading" : "Yükleniyor"));
            });
            read.emplace_back(std::string("hub ") + page, texts);
        }
        read.emplace_back("menu", textsIn(socket_, "menu"));
        return read;
    }

    testsupport::PrivateXServer x_{1512, 982};
    testsupport::PrivateBus bus_;
    testsupport::TempHome home_;
    fs::path socket_ = home_.path() / "run" / "control.sock";
    std::optional<RunningApplication> app_;
};

TEST_P(DesktopWords, TheLinuxDesktopNamesNoMacAndTellsWhatIsMissing) {
    if (!bus_.ok()) GTEST_SKIP() << bus_.problem();
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb missing";
    ASSERT_TRUE(start("desktop")) << "the application answers on a desktop start";
    const bool english = GetParam() == std::string("en");
    const auto read = walk();
    for (const auto& [where, texts] : read) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(texts.empty());
        for (const auto& text : texts) {
            EXPECT_EQ(testsupport::macWordsIn(text), std::vector<std::string>{}) << text;
            // No permission guide: pasting and serving notifications need
            // none here.
            EXPECT_EQ(text.find(english ? "Accessibility" : "Erişilebilirlik"), std::string::npos) << text;
        }
    }
    const auto& settings = read.front().second;
    EXPECT_TRUE(holds(settings, english ? "Extra Info in the Tray" : "Sistem Tepsisinde Ek Bilgi"))
        << joined(settings);
    // The timer rings with this machine's sounds.
    for (const auto name : testsupport::macSoundNames()) {
        if (name == "Glass") continue;  // also an island style's name
        EXPECT_FALSE(holds(settings, name)) << name;
    }
    auto page = [&](const char* name) {
        for (const auto& [where, texts] : read)
            if (where == std::string("hub ") + name) return texts;
        return std::vector<std::string>{};
    };
    // Nothing on the private bus manages Bluetooth, and this desktop has no
    // song recognition: both say so, with nothing to press.
    EXPECT_TRUE(holds(page("bluetooth"), english ? "Bluetooth is not available on this computer."
                                                 : "Bluetooth bu bilgisayarda yok."))
        << joined(page("bluetooth"));
    const auto song = page("song");
    EXPECT_TRUE(holds(song, english ? "Song recognition is not available on this computer."
                                    : "Şarkı tanıma bu bilgisayarda yok."))
        << joined(song);
    EXPECT_FALSE(holds(song, english ? "Open Settings" : "Ayarları aç")) << joined(song);
}

TEST_P(DesktopWords, TheSimulatedMacKeepsTheMacsWords) {
    if (!bus_.ok()) GTEST_SKIP() << bus_.problem();
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb missing";
    ASSERT_TRUE(start("sim")) << "the simulated Mac answers";
    const bool english = GetParam() == std::string("en");
    const auto read = walk();
    const auto& settings = read.front().second;
    for (const char* words : english ? std::vector<const char*>{"Extra Info in the Menu Bar",
                                                                "Downloads (Safari, Chrome…)"}
                                     : std::vector<const char*>{"Menü Çubuğunda Ek Bilgi",
                                                                "İndirmeler (Safari, Chrome…)"})
        EXPECT_TRUE(holds(settings, words)) << words << "\n" << joined(settings);
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopWords, testing::Values("en", "tr"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "en" ? "English" : "Turkish";
                         });

}  // namespace
