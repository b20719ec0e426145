/*
 * Runs a command-line speed measurement off the main thread, turns its JSON output into a result
 * and keeps a bounded history in a file. A measurement goes from run() to the tool and parse() on
 * a queue, then back through the main loop to add(), which publishes the new list and writes it
 * with encode(). The constructor reads the same file through decode(), so the two must agree on
 * keys and units. The published state also serves as the lock that keeps a second measurement from
 * starting.
 */
#include "watchers/SpeedTest.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Log.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "rt/SerialQueue.h"
#include "watchers/NetworkUsageLedger.h"
#include "watchers/StoredFile.h"
#include "rt/Json.h"

namespace watchers {

namespace {

using json = nlohmann::json;

// A missing key, a value of another type (JSON null included) and a non-finite number all come
// back as nullopt, so callers handle them as one case.
std::optional<double> finiteNumber(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

SpeedTest::SpeedTest(rt::MainLoop& loop, const std::filesystem::path& directory,
                     std::string executable)
    : SpeedTest(loop, directory, std::make_shared<platform::ProcessTool>(std::move(executable))) {}

SpeedTest::SpeedTest(rt::MainLoop& loop, const std::filesystem::path& directory,
                     std::shared_ptr<platform::CommandLineTool> tool)
    : loop_(loop), file_(directory / "SpeedTests.json"), tool_(std::move(tool)) {
    if (auto data = rt::readPlacedFile(file_, kMaxStoredBytes)) {
        auto decoded = decode(*data);
        // The next add() rewrites the file from the decoded entries alone, so the raw bytes must
        // be set aside here or the skipped entries would be lost.
        if (decoded.damaged) keepUnreadableCopy(file_, *data, "hız ölçümü");
        results = std::move(decoded.results);
    }
}

SpeedTest::~SpeedTest() = default;

std::optional<SpeedTest::Parsed> SpeedTest::parse(const std::string& output) {
    const auto value = rt::parseJson(output);
    if (!value || !value->is_object()) return std::nullopt;
    const json& root = *value;
    auto download = finiteNumber(root, "dl_throughput");
    // A download of zero or less counts as no measurement at all, while a missing upload merely
    // becomes 0.
    if (!download || !(*download > 0)) return std::nullopt;
    Parsed parsed;
    parsed.download = *download;
    parsed.upload = finiteNumber(root, "ul_throughput").value_or(0);
    parsed.responsiveness = finiteNumber(root, "responsiveness");
    if (!parsed.responsiveness) parsed.responsiveness = finiteNumber(root, "dl_responsiveness");
    return parsed;
}

void SpeedTest::run(const std::optional<std::string>& network) {
    // Checked and set on the main thread, so no lock is needed between the test and the change to
    // running.
    if (state->kind == State::running) return;
    state = State{State::running, loop_.wallNow()};
    auto weak = lifetime_.token();
    auto loop = loop_.poster();
    // The worker holds its own shares of the tool and the poster and must not touch members
    // through `this`, which may be gone by then. parse() is static, so it may run here.
    rt::globalQueue(rt::QoS::userInitiated).async([this, weak, loop, tool = tool_, network] {
        const auto ran = tool->run({"-c", "-M", "25"});
        auto parsed = parse(ran.launched ? ran.out : std::string());
        // A model that is gone drops the result.
        loop->post([this, weak, parsed, network] {
            // The token is checked on the main thread, where the model is also used, so it cannot
            // expire between this test and the lines below.
            if (weak.expired()) return;
            if (!parsed) {
                app::Log::write("hız ölçümü sonuç vermedi");
                state = State{State::failed, {}};
                return;
            }
            // The date is the moment the result arrives, not the start. The result is added before
            // the state turns idle, so whoever reacts to idle already finds it in the list.
            add(Result{loop_.wallNow(), network, parsed->download, parsed->upload,
                       parsed->responsiveness});
            state = State{State::idle, {}};
        });
    });
}

void SpeedTest::add(Result result) {
    // 90 days of 86,400 seconds each.
    const auto cutoff = loop_.wallNow() - std::chrono::seconds(7'776'000);
    auto next = results.value();
    next.push_back(std::move(result));
    // An entry exactly at the cutoff stays. Old entries leave only when a new result is added, so
    // a list loaded from the file may still hold some.
    std::erase_if(next, [&](const Result& r) { return r.date < cutoff; });
    // New results go to the back, so the surplus is cut from the front: with 103 entries the first
    // 3 go and the newest 100 stay.
    if (next.size() > keptResults) next.erase(next.begin(), next.end() - keptResults);
    results = next;
    (void)rt::createDirectories(file_.parent_path());
    (void)rt::writeFileAtomic(file_, encode(next));
}

std::optional<SpeedTest::Result> SpeedTest::latest(
    const std::optional<std::string>& network) const {
    const auto& list = results.value();
    // Searched from the back, because add() appends and the last match is therefore the newest. An
    // absent network matches only results stored without one.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->network == network) return *it;
    return std::nullopt;
}

void SpeedTest::clear() {
    results = std::vector<Result>{};
    std::error_code ec;
    // The error_code overload does not throw, so a failed removal does not end in an exception
    // here.
    std::filesystem::remove(file_, ec);
}

std::string SpeedTest::encode(const std::vector<Result>& list) {
    json array = json::array();
    for (const auto& r : list) {
        json o = json::object();
        o["date"] = referenceSeconds(r.date);
        // Absent values are left out rather than written as null; decode() accepts both forms.
        if (r.network) o["network"] = *r.network;
        o["download"] = r.download;
        o["upload"] = r.upload;
        if (r.responsiveness) o["responsiveness"] = *r.responsiveness;
        array.push_back(std::move(o));
    }
    return array.dump();
}

// Damage is judged per entry, so one bad entry does not cost the others: three entries whose
// second lacks "upload" give two results and damaged set to true.
SpeedTest::Decoded SpeedTest::decode(const std::string& data) {
    Decoded out;
    auto parsed = rt::parseJson(data);
    if (!parsed || !parsed->is_array()) {
        out.damaged = true;
        return out;
    }
    const json& root = *parsed;
    for (const auto& o : root) {
        if (!o.is_object()) {
            out.damaged = true;
            continue;
        }
        auto date = finiteNumber(o, "date");
        auto download = finiteNumber(o, "download");
        auto upload = finiteNumber(o, "upload");
        auto network = o.find("network");
        auto responsiveness = o.find("responsiveness");
        // The optional fields may be missing or null, but a value of the wrong type marks the
        // whole entry as damaged.
        const bool networkOk = network == o.end() || network->is_null() || network->is_string();
        const bool responsivenessOk =
            responsiveness == o.end() || responsiveness->is_null() || responsiveness->is_number();
        const auto moment = date ? fromReferenceSeconds(*date) : std::nullopt;
        if (!moment || !download || !upload || !networkOk || !responsivenessOk) {
            out.damaged = true;
            continue;
        }
        Result r;
        r.date = *moment;
        r.download = *download;
        r.upload = *upload;
        if (network != o.end() && network->is_string()) r.network = network->get<std::string>();
        if (responsiveness != o.end() && responsiveness->is_number())
            r.responsiveness = responsiveness->get<double>();
        out.results.push_back(std::move(r));
    }
    return out;
}

}  // namespace watchers
