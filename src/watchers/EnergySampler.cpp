/*
 * Turns the text of a process sampling run into a ranked list of applications, and repeats that in
 * the background. sample() parses the text into pairs of pid and power, maps each process to an
 * application, adds up the power per application path, then filters, sorts and cuts the list.
 * EnergyMonitor runs a supplied function on a worker queue and takes the result back on the main
 * loop, where its state is read and written.
 */
#include "watchers/EnergySampler.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "app/EntryReports.h"
#include "rt/SerialQueue.h"

namespace watchers {

namespace {

// Runs of separators count as one, so no piece is empty. The pieces point into `text`, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, auto isSeparator) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !isSeparator(text[j])) ++j;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

std::vector<std::pair<int32_t, double>> EnergySampler::parse(std::string_view output) {
    std::vector<std::pair<int32_t, double>> out;
    const auto header = output.rfind("PID");
    if (header == std::string_view::npos) return out;
    const auto lines = split(output.substr(header), [](char c) { return c == '\n'; });
    if (lines.size() < 2) return out;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto pieces =
            split(lines[i], [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
        if (pieces.size() < 2) continue;
        int32_t pid = 0;
        auto [p1, e1] = std::from_chars(pieces[0].data(), pieces[0].data() + pieces[0].size(), pid);
        // The whole piece must be a number: "412 3.5" gives (412, 3.5), while a line starting with
        // "412*" is skipped.
        if (e1 != std::errc() || p1 != pieces[0].data() + pieces[0].size()) continue;
        double power = 0;
        auto [p2, e2] =
            std::from_chars(pieces[1].data(), pieces[1].data() + pieces[1].size(), power);
        if (e2 != std::errc() || p2 != pieces[1].data() + pieces[1].size()) continue;
        out.emplace_back(pid, power);
    }
    return out;
}

std::optional<std::string> EnergySampler::appPath(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    for (const char* system :
         {"/System/Library/", "/usr/", "/Library/Apple/", "/Library/Developer/CoreSimulator/",
          "/Library/Developer/PrivateFrameworks/"})
        if (path.starts_with(system)) return std::nullopt;
    // The first match is the outermost bundle:
    // "/Applications/A.app/Contents/B.app/Contents/MacOS/b" gives "/Applications/A.app", so a
    // nested helper counts for its host.
    const auto at = path.find(".app/");
    if (at == std::string::npos) return std::nullopt;
    return path.substr(0, at) + ".app";
}

std::string EnergySampler::displayName(const std::string& bundlePath) {
    std::string name = std::filesystem::path(bundlePath).filename().string();
    if (name.ends_with(".app")) name.resize(name.size() - 4);
    return name;
}

std::vector<EnergyApp> EnergySampler::sample(const Context& context, int limit,
                                             double minimumImpact) {
    auto output = context.processes.sample();
    if (!output) return {};
    std::map<std::string, double> table;
    std::map<std::string, std::string> names;
    std::vector<std::string> order;  // first appearance, so equal sums keep it
    for (const auto& [pid, power] : parse(*output)) {
        if (!(power > 0)) continue;
        const int responsible = context.responsiblePid ? context.responsiblePid(pid) : pid;
        // Compared after the responsible process is found, so helpers this application is
        // responsible for are left out too.
        if (responsible == context.ownPid) continue;
        std::optional<Application> app;
        // When set, this lookup has the final word: a process it knows no application for is
        // skipped, with no fallback to the bundle path.
        if (context.application) {
            app = context.application(responsible);
        } else if (auto executable = context.processes.executablePath(responsible)) {
            if (auto path = appPath(*executable)) app = Application{*path, displayName(*path)};
        }
        if (!app) continue;
        if (!table.count(app->path)) {
            order.push_back(app->path);
            names[app->path] = app->name;
        }
        table[app->path] += power;
    }
    std::vector<EnergyApp> apps;
    // The minimum applies to the sum, not to single processes: with a minimum of 4, two processes
    // at 3 and 1.5 list their application at 4.5.
    for (const auto& path : order)
        if (table[path] >= minimumImpact) apps.push_back(EnergyApp{path, names[path], table[path]});
    std::stable_sort(apps.begin(), apps.end(),
                     [](const EnergyApp& a, const EnergyApp& b) { return a.impact > b.impact; });
    // A negative limit means no cut.
    if (limit >= 0 && apps.size() > size_t(limit)) apps.resize(size_t(limit));
    return apps;
}

std::string EnergySampler::report(const std::vector<EnergyApp>& apps) {
    std::string out;
    for (const auto& entry : apps)
        out += app::EntryReports::energyLine(entry.name, entry.impact, entry.path) + "\n";
    return out;
}

EnergyMonitor::EnergyMonitor(rt::MainLoop& loop, std::function<std::vector<EnergyApp>()> run)
    : loop_(loop), run_(std::move(run)) {}

EnergyMonitor::~EnergyMonitor() = default;

void EnergyMonitor::start() {
    sample();
    timer_.invalidate();
    timer_ = loop_.every(std::chrono::seconds(10), lifetime_.guard([this] { sample(); }));
}

void EnergyMonitor::stop() { timer_.invalidate(); }

void EnergyMonitor::sample() {
    // Skips a tick while a run is still out, so runs never overlap.
    if (isSampling_) return;
    isSampling_ = true;
    auto weak = lifetime_.token();
    auto loop = loop_.poster();
    // The worker gets its own copy of the function and so need not touch the monitor, which may be
    // destroyed during the run.
    auto run = run_;
    rt::globalQueue(rt::QoS::utility).async([this, weak, loop, run] {
        auto apps = run();
        // Only the main thread touches the monitor, and only while it lives.
        loop->post([this, weak, apps = std::move(apps)] {
            if (weak.expired()) return;
            isSampling_ = false;
            // `apps_` is unset until the first result, so that one is reported even when it is
            // empty; later ones only when they differ.
            if (apps_ && *apps_ == apps) return;
            apps_ = apps;
            if (onChange) onChange();
        });
    });
}

}  // namespace watchers
