/*
 * Checks how operating system versions are parsed and compared, how language tags are derived from
 * locale variables, and how the simulated system information combines both with the real process.
 * Parsing and locale handling are tested as tables of input and expected result, with a lookup
 * function standing in for the environment. The last test changes the process's own environment
 * instead, so its variables must be set before the object is built and must last until the final
 * check.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/sim/SimSystemInfo.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

TEST(OperatingSystemVersionTest, Parse) {
    // Missing parts count as zero, so "14.2" gives 14.2.0. Empty parts, signs, trailing letters, a
    // fourth part and a number too large for 32 bits refuse the whole text.
    const std::vector<std::pair<const char*, std::optional<OperatingSystemVersion>>> rows = {
        {"26", OperatingSystemVersion{26, 0, 0}},
        {"14.2", OperatingSystemVersion{14, 2, 0}},
        {"15.0.1", OperatingSystemVersion{15, 0, 1}},
        {"", std::nullopt},
        {"14.", std::nullopt},
        {".1", std::nullopt},
        {"14..2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"14.2b", std::nullopt},
        {"-1", std::nullopt},
        {"+14", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(OperatingSystemVersion::parse(text), expected) << text;
}

TEST(OperatingSystemVersionTest, ComparesPartByPart) {
    SimSystemInfo info;
    // Minor version 10 tells numeric order from text order: 10 is above 2, while as text "14.10"
    // would sort before "14.2".
    info.setOperatingSystemVersion({14, 10, 0});
    EXPECT_TRUE(info.isOperatingSystemAtLeast({14, 2, 0}));
    EXPECT_TRUE(info.isOperatingSystemAtLeast({14, 10, 0}));
    EXPECT_FALSE(info.isOperatingSystemAtLeast({14, 10, 1}));
    EXPECT_FALSE(info.isOperatingSystemAtLeast({15, 0, 0}));
    EXPECT_EQ(info.operatingSystemVersion().text(), "14.10.0");
}

TEST(PreferredLanguagesTest, FromTheLocaleEnvironment) {
    using Env = std::map<std::string, std::string, std::less<>>;
    struct Row {
        const char* name;
        Env env;
        std::vector<std::string> expected;
    };
    // In "repeats dropped", the first two entries both become tr-TR, the empty one between the
    // colons is skipped, en follows, and LANG's tr-TR is already listed.
    const std::vector<Row> rows = {
        {"nothing set", {}, {}},
        {"LANG", {{"LANG", "tr_TR.UTF-8"}}, {"tr-TR"}},
        {"modifier", {{"LANG", "de_DE@euro"}}, {"de-DE"}},
        {"language only", {{"LANG", "tr"}}, {"tr"}},
        {"LC_ALL wins",
         {{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "tr_TR"}},
         {"en-GB"}},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fr_FR"}, {"LANG", "tr_TR"}}, {"fr-FR"}},
        {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "tr_TR"}}, {"tr-TR"}},
        {"LANGUAGE first",
         {{"LANGUAGE", "en_US:tr"}, {"LANG", "tr_TR.UTF-8"}},
         {"en-US", "tr", "tr-TR"}},
        {"repeats dropped",
         {{"LANGUAGE", "tr_TR:tr_TR.UTF-8::en"}, {"LANG", "tr_TR"}},
         {"tr-TR", "en"}},
        {"C locale", {{"LANG", "C.UTF-8"}}, {}},
        {"LANGUAGE ignored under C", {{"LANGUAGE", "tr"}, {"LANG", "C"}}, {}},
        {"LANGUAGE ignored under POSIX", {{"LANGUAGE", "tr"}, {"LC_ALL", "POSIX"}}, {}},
    };
    for (const auto& row : rows) {
        // The transparent std::less<> in Env lets find take a string_view without building a
        // string.
        auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto it = row.env.find(name);
            if (it == row.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(preferredLanguagesFromLocale(lookup), row.expected) << row.name;
    }
}

TEST(SimSystemInfoTest, ThisProcessSimulatesTheVersionAndPassesTheRestThrough) {
    struct Row {
        std::optional<std::string> variable;
        OperatingSystemVersion expected;
    };
    // Text that is no version gives the same 26.0.0 as an unset variable.
    const std::vector<Row> rows = {
        {std::nullopt, {26, 0, 0}},
        {"15.4", {15, 4, 0}},
        {"27", {27, 0, 0}},
        {"not a version", {26, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable.value_or("(unset)"));
        testsupport::ScopedEnv version("VELKA_SIM_OS_VERSION", row.variable);
        testsupport::ScopedEnv lang("LANG", "tr_TR.UTF-8");
        // These three are cleared because a value from the developer's shell would come before
        // LANG.
        testsupport::ScopedEnv all("LC_ALL", std::nullopt);
        testsupport::ScopedEnv messages("LC_MESSAGES", std::nullopt);
        testsupport::ScopedEnv language("LANGUAGE", std::nullopt);
        testsupport::ScopedEnv probe("VELKA_TEST_PROBE", "42");
        // Unset, so the model checked below is the default one.
        testsupport::ScopedEnv model("VELKA_SIM_MODEL", std::nullopt);
        SimSystemInfo info(SimSystemInfo::forThisProcess());
        EXPECT_EQ(info.operatingSystemVersion(), row.expected);
        EXPECT_EQ(info.environment("VELKA_TEST_PROBE"), "42");
        EXPECT_EQ(info.processIdentifier(), static_cast<int>(::getpid()));
        EXPECT_EQ(info.hardwareModel(), "Mac14,9");
        EXPECT_EQ(info.preferredLanguages(), std::vector<std::string>{"tr-TR"});
    }
}

}  // namespace
}  // namespace platform
