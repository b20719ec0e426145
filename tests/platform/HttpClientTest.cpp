/*
 * Runs HttpClient against a small server on the loopback address and checks both what the server
 * saw and what the caller got back. Most tests go through the fixture's fetch, which turns the
 * callback interface into a plain return value by running the loop until the answer arrives. The
 * recurring theme is telling three outcomes apart: a good answer, an answer with an error status,
 * and no usable answer at all. The last test uses the static HttpClient::fetch instead, which
 * returns the response directly and takes no loop.
 */
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "rt/VirtualLoop.h"
#include "support/FullDisk.h"
#include "support/services/LoopbackHttpServer.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using testsupport::LoopbackHttpServer;
using namespace std::chrono_literals;

struct HttpClientTest : ::testing::Test {
    rt::VirtualLoop loop;

    HttpResponse fetch(HttpClient& client, HttpRequest request) {
        std::optional<HttpResponse> got;
        client.send(std::move(request), [&](HttpResponse r) { got = std::move(r); });
        // The callback is delivered through the loop, so the loop has to run for got to be filled.
        // If 10 seconds pass without an answer, the expectation fails and an empty response is
        // returned, so the calling test can go on.
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 10s));
        return got.value_or(HttpResponse{});
    }
};

TEST_F(HttpClientTest, SendsTheRequestAndDeliversTheAnswerOnTheLoop) {
    // Echoes method and body, so one look at the answer shows that both reached the server.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        return LoopbackHttpServer::Answer{201, r.method + " " + r.body, "text/plain"};
    });
    HttpClient client(loop);
    HttpRequest request;
    request.url = server.url("/search?") + HttpClient::query({{"q", "Ağrı & Dağı/1"}, {"n", "2"}});
    request.method = "POST";
    request.body = "payload";
    request.headers = {{"Accept", "application/json"}};

    HttpResponse response = fetch(client, request);
    EXPECT_FALSE(response.failed());
    EXPECT_TRUE(response.success());
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "POST payload");
    EXPECT_EQ(response.contentType, "text/plain");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The query is percent-encoded byte by byte from UTF-8: "ğ" becomes %C4%9F and "ı" becomes
    // %C4%B1. A space is written %20 and not "+", and "&" and "/" inside a value are escaped,
    // while the "&" between the two pairs stays bare.
    EXPECT_EQ(seen[0].target, "/search?q=A%C4%9Fr%C4%B1%20%26%20Da%C4%9F%C4%B1%2F1&n=2");
    EXPECT_EQ(seen[0].headers["accept"], "application/json");
    // The request set only Accept, so this header is one the client adds by itself.
    EXPECT_NE(seen[0].headers["user-agent"].find("VelkaNotch/"), std::string::npos);
}

// Callers cache "the server said no" but retry "we could not ask": the two
// must never look alike.
TEST_F(HttpClientTest, TellsAnAnswerFromATransportFailure) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        LoopbackHttpServer::Answer a;
        if (r.path() == "/missing") a.status = 404;
        if (r.path() == "/drop") a.drop = true;
        if (r.path() == "/big") a.body = std::string(4096, 'x');
        return a;
    });
    HttpClient client(loop);

    HttpResponse missing = fetch(client, {.url = server.url("/missing")});
    // A 404 is neither failed nor a success: the server was reached and gave its answer.
    EXPECT_FALSE(missing.failed());
    EXPECT_FALSE(missing.success());
    EXPECT_EQ(missing.status, 404);

    EXPECT_TRUE(fetch(client, {.url = server.url("/drop")}).failed());

    HttpRequest big{.url = server.url("/big")};
    // The body has 4096 bytes and the limit is 1000. Going over it counts as a failure, and the
    // part already received is not handed out as if it were whole.
    big.maxBytes = 1000;
    HttpResponse tooBig = fetch(client, big);
    EXPECT_TRUE(tooBig.failed());
    EXPECT_TRUE(tooBig.body.empty());

    // Nothing listens on port 1.
    EXPECT_TRUE(fetch(client, {.url = "http://127.0.0.1:1/"}).failed());
}

TEST_F(HttpClientTest, FetchesOnlyWebUrls) {
    HttpClient client(loop);
    // The first address names a file found on practically every Linux system, so a client that did
    // open it would have a body to show.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        HttpResponse r = fetch(client, {.url = url});
        EXPECT_TRUE(r.failed()) << url;
        EXPECT_TRUE(r.body.empty()) << url;
    }
}

TEST_F(HttpClientTest, ACancelledRequestNeverCompletes) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Answer{.status = 200, .body = "late", .delay = 300ms};
    });
    // Declared outside the inner scope because both callbacks refer to it and must still find it
    // after the client is gone.
    bool completed = false;
    {
        HttpClient client(loop);
        HttpTask task = client.get(server.url("/slow"), [&](HttpResponse) { completed = true; });
        task.cancel();
        EXPECT_TRUE(task.isCancelled());
        HttpTask orphan = client.get(server.url("/slow"), [&](HttpResponse) { completed = true; });
        // The client goes away with `orphan` still running.
    }
    // The condition never holds, so the loop runs for its full 500 ms. That is longer than the
    // server's 300 ms delay, so an answer that was not really dropped could still show up.
    loop.runUntil([] { return false; }, 500ms);
    EXPECT_FALSE(completed);
}

// A download that cannot be written says why, with the failing write's own
// reason (the transfer's later calls must not replace it with "Success"),
// and leaves no partial file.
TEST_F(HttpClientTest, ADownloadOntoAFullDiskSaysTheDiskIsFull) {
    testsupport::TempHome home;
    const auto file = home.path() / "download";
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        // The client has made the file by the time it asks: from here on,
        // every write to it meets a full disk.
        EXPECT_TRUE(testsupport::fillDiskUnder(file));
        return LoopbackHttpServer::Answer{200, std::string(200000, 'x'), "application/zip"};
    });
    HttpRequest request;
    request.url = server.url("/archive.zip");
    // With bodyFile set the body goes to this path, which is what makes a full disk matter to the
    // request.
    request.bodyFile = file;
    const HttpResponse response = HttpClient::fetch(request);
    // Compared in full, so the reason must be exactly the text for ENOSPC and not that of some
    // later call.
    EXPECT_EQ(response.error, "cannot write " + file.string() + ": " + std::strerror(ENOSPC));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace platform
