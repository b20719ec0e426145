// The MPRIS framework's readers of outside data: a player's Metadata, its
// artwork URL, and reading that artwork from a file or over https.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ArtworkFetch.h"
#include "MprisTrack.h"
#include "support/services/LoopbackHttpServer.h"
#include "support/services/TestTls.h"

namespace {

namespace fs = std::filesystem;
using mpris::ArtSource;
using Kind = mpris::ArtSource::Kind;

// Turns text in GVariant notation into a Track by way of readMetadata. A text that does not parse
// marks the test as failed and gives an empty Track. The failure is recorded separately because
// cases such as NotADictionary expect an empty Track and would otherwise pass on a typing mistake
// in their text.
mpris::Track readText(const char* text) {
    GError* error = nullptr;
    // With no type given, the parser infers it from the text, so annotations such as int64 and
    // objectpath in the table decide which type readMetadata sees. With no end pointer, trailing
    // text is a parse error.
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    g_variant_ref_sink(value);
    mpris::Track track = mpris::readMetadata(value);
    g_variant_unref(value);
    return track;
}

// One row of the table. The Track initialisers run in the order track id, title, artist, album,
// genre, length, artwork URL; {} in the length place means no length is known.
struct MetadataCase {
    const char* name;
    const char* text;
    mpris::Track expected;
};

class Metadata : public testing::TestWithParam<MetadataCase> {};

// Compares the whole Track, so a field filled in from a value of the wrong type fails just as a
// missing one does.
TEST_P(Metadata, ReadsWhatItsTypesAllow) {
    EXPECT_EQ(readText(GetParam().text), GetParam().expected);
}

// MPRIS gives lengths in microseconds, so 215000000 is 215 seconds. Several artists are joined as
// "A, B", and a dictionary boxed in one more variant is unwrapped. A double such as 2.5e6 is taken
// as 2500000, while -5 and 0 both leave the length unset. A string track id counts if it has the
// form of an object path: '/valid/path' is kept, 'not a path' is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Metadata,
    testing::Values(
        MetadataCase{"Full",
                     "{'mpris:trackid': <objectpath '/org/x/Track/7'>, 'xesam:title': <'Song'>,"
                     " 'xesam:artist': <['A', 'B']>, 'xesam:album': <'LP'>,"
                     " 'xesam:genre': <['Jazz']>, 'mpris:length': <int64 215000000>,"
                     " 'mpris:artUrl': <'file:///tmp/c.jpg'>}",
                     {"/org/x/Track/7", "Song", "A, B", "LP", "Jazz", 215000000, "file:///tmp/c.jpg"}},
        MetadataCase{"Boxed", "<{'xesam:title': <'Song'>}>", {"", "Song", "", "", "", {}, ""}},
        // Players that send a plain artist and a string track id.
        MetadataCase{"PlainStrings",
                     "{'xesam:artist': <'Solo'>, 'mpris:trackid': <'/valid/path'>,"
                     " 'mpris:length': <uint64 1000000>}",
                     {"/valid/path", "", "Solo", "", "", 1000000, ""}},
        MetadataCase{"WrongTypesAreIgnored",
                     "{'xesam:title': <42>, 'xesam:artist': <[1, 2]>, 'mpris:length': <'long'>,"
                     " 'mpris:trackid': <'not a path'>, 'mpris:artUrl': <true>}",
                     {}},
        MetadataCase{"LengthOutOfRange",
                     "{'xesam:title': <'T'>, 'mpris:length': <int64 -5>}",
                     {"", "T", "", "", "", {}, ""}},
        MetadataCase{"ZeroLengthIsUnknown",
                     "{'xesam:title': <'T'>, 'mpris:length': <int64 0>}",
                     {"", "T", "", "", "", {}, ""}},
        MetadataCase{"DoubleLength",
                     "{'xesam:title': <'T'>, 'mpris:length': <2.5e6>}",
                     {"", "T", "", "", "", 2500000, ""}},
        MetadataCase{"NotADictionary", "('a', 1)", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is kMaxText - 1 letters and then two characters of two bytes, kMaxText + 3 bytes in
// all. A cut at exactly kMaxText would keep the first half of the first "é", so the result has to
// step back one byte to kMaxText - 1.
TEST(MprisText, LongTextsAreCutAtACharacterBoundary) {
    std::string title(mpris::kMaxText - 1, 'a');
    title += "\xC3\xA9\xC3\xA9";  // two two-byte characters across the limit
    const std::string cut = mpris::cutText(title);
    EXPECT_EQ(cut.size(), mpris::kMaxText - 1);
    // A lone lead byte 0xC3 at the end would fail this check, even if the size were right.
    EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
    EXPECT_EQ(mpris::cutText("short"), "short");
}

// One URL and the source it should give. An expected {} is a default ArtSource, the result for a
// URL that is refused.
struct UrlCase {
    const char* name;
    const char* url;
    ArtSource expected;
};

class ArtUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ArtUrl, OnlyLocalFilesAndHttpsAreRead) {
    EXPECT_EQ(mpris::artSource(GetParam().url), GetParam().expected);
}

// The host must be empty or exactly localhost: "localhost.evil" merely begins with it and is
// refused. Percent escapes are decoded once the URL is taken apart, so "My%20Song%2Fx.jpg" becomes
// "My Song/x.jpg", with the encoded slash acting as a separator. %00 is refused because a NUL
// would end the path early in C file calls. An https URL is passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, ArtUrl,
    testing::Values(
        UrlCase{"File", "file:///home/u/cover.jpg", {Kind::file, "/home/u/cover.jpg"}},
        UrlCase{"FileLocalhost", "file://localhost/a.png", {Kind::file, "/a.png"}},
        UrlCase{"FilePercentEncoded", "file:///music/My%20Song%2Fx.jpg", {Kind::file, "/music/My Song/x.jpg"}},
        UrlCase{"FileQueryDropped", "file:///a.jpg?size=3", {Kind::file, "/a.jpg"}},
        UrlCase{"FileUpperCaseScheme", "FILE:///a.jpg", {Kind::file, "/a.jpg"}},
        UrlCase{"FileOtherHost", "file://server/share/a.jpg", {}},
        UrlCase{"FileLocalhostLookalike", "file://localhost.evil/a.jpg", {}},
        UrlCase{"FileNul", "file:///a%00.jpg", {}},
        UrlCase{"FileBadEscape", "file:///a%zz.jpg", {}},
        UrlCase{"FileNoPath", "file://", {}},
        UrlCase{"Https", "https://i.example.com/vi/x/hqdefault.jpg",
                {Kind::https, "https://i.example.com/vi/x/hqdefault.jpg"}},
        UrlCase{"HttpsWithSpace", "https://a b/", {}},
        UrlCase{"PlainHttp", "http://i.example.com/a.jpg", {}},
        UrlCase{"Data", "data:image/png;base64,iVBORw0KGgo=", {}},
        UrlCase{"Ftp", "ftp://example.com/a.jpg", {}},
        UrlCase{"Relative", "cover.jpg", {}},
        UrlCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives each test a new folder of its own, since GoogleTest builds a new fixture object for every
// test.
class ArtworkFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mpris-art-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and folder_ can take the name only afterwards.
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return folder_ / name;
    }
    fs::path folder_;
};

// The cap is inclusive: the eight bytes of "JPEGDATA" are read with a cap of 8 and refused with 7,
// not shortened. An empty file gives nullopt too, so a caller never gets an empty picture from it.
TEST_F(ArtworkFile, ReadsOnlyRegularFilesWithinTheCap) {
    const fs::path small = write("small.jpg", "JPEGDATA");
    EXPECT_EQ(mpris::readArtworkFile(small.string(), 100), "JPEGDATA");
    EXPECT_EQ(mpris::readArtworkFile(small.string(), 8), "JPEGDATA");
    EXPECT_EQ(mpris::readArtworkFile(small.string(), 7), std::nullopt) << "over the cap";
    EXPECT_EQ(mpris::readArtworkFile(write("empty.jpg", "").string(), 100), std::nullopt);
    EXPECT_EQ(mpris::readArtworkFile((folder_ / "missing.jpg").string(), 100), std::nullopt);
    EXPECT_EQ(mpris::readArtworkFile(folder_.string(), 100), std::nullopt) << "a folder";
    // A FIFO would block a plain open until a writer came.
    const fs::path fifo = folder_ / "fifo.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(mpris::readArtworkFile(fifo.string(), 100), std::nullopt);
    EXPECT_EQ(mpris::readArtworkFile("/dev/zero", 100), std::nullopt) << "a device";
    // A link to a regular file is that file.
    fs::create_symlink(small, folder_ / "link.jpg");
    EXPECT_EQ(mpris::readArtworkFile((folder_ / "link.jpg").string(), 100), "JPEGDATA");
}

TEST_F(ArtworkFile, DownloadsOnlyOverHttpsWithinTheCapAndTimeLimit) {
    using testsupport::LoopbackHttpServer;
    // The certificate is made for this run and written to the test folder, so that the download
    // can be told to trust it through caFile.
    const auto identity = testsupport::makeSelfSignedIdentity();
    const fs::path ca = identity.writeCertificate(folder_);
    LoopbackHttpServer plain([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Answer{200, "PLAIN", "image/jpeg"};
    });
    // The handler refers to the plain server for its redirect target, so that server must be
    // declared first and outlive this one.
    LoopbackHttpServer secure(
        [&plain](const LoopbackHttpServer::Request& r) {
            LoopbackHttpServer::Answer answer{200, "PICTURE", "image/jpeg"};
            // 5000 bytes against a cap of 1000.
            if (r.path() == "/big") answer.body = std::string(5000, 'x');
            if (r.path() == "/missing") answer.status = 404;
            // A delay of 3000 ms against a time limit of 1000 ms.
            if (r.path() == "/slow") answer.delay = std::chrono::milliseconds(3000);
            if (r.path() == "/to-http") {
                answer.status = 302;
                answer.headers = {{"Location", plain.url("/a.jpg")}};
            }
            return answer;
        },
        &identity);
    mpris::FetchOptions options;
    options.caFile = ca.string();
    options.maxBytes = 1000;
    options.timeout = std::chrono::milliseconds(1000);
    // This success has to hold for the refusals below to mean anything: it shows that the server,
    // the certificate and the options work together.
    EXPECT_EQ(mpris::downloadArtwork(secure.url("/a.jpg"), options), "PICTURE");
    EXPECT_EQ(mpris::downloadArtwork(secure.url("/big"), options), std::nullopt);
    EXPECT_EQ(mpris::downloadArtwork(secure.url("/missing"), options), std::nullopt);
    EXPECT_EQ(mpris::downloadArtwork(secure.url("/slow"), options), std::nullopt);
    EXPECT_EQ(mpris::downloadArtwork(secure.url("/to-http"), options), std::nullopt);
    EXPECT_EQ(mpris::downloadArtwork(plain.url("/a.jpg"), options), std::nullopt);
    // Covers two ways of reaching plain http: the redirect from /to-http, which is not followed,
    // and the direct URL, which is refused before a request is sent.
    EXPECT_EQ(plain.requests().size(), 0u) << "plain http is never asked";
    // Without the test's certificate the system's trust applies.
    options.caFile.clear();
    // The same URL gave the picture above, so what changed is the trust in the self-signed
    // certificate.
    EXPECT_EQ(mpris::downloadArtwork(secure.url("/a.jpg"), options), std::nullopt);
}

}  // namespace
