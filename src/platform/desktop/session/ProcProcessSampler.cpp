/*
 * Measures processor use by reading each process's tick counter twice, an interval apart, and
 * turning the difference into per cent. sample() blocks its thread for the interval and returns
 * two tables in one string: a first with zeros, then the measured one, busiest first. Nothing is
 * kept between calls, so each takes both of its readings anew.
 */
#include "platform/desktop/session/ProcProcessSampler.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "rt/Files.h"

namespace platform {

namespace {

// Per process: user plus system time in clock ticks.
std::map<int, unsigned long long> cpuTimes(const std::filesystem::path& proc) {
    std::map<int, unsigned long long> times;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(proc, ec)) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a positive number: "123" is taken, "self" and "12a" are not.
        if (err != std::errc() || ptr != name.data() + name.size() || pid <= 0) continue;
        // A process may end between the listing and this read; it is then left out.
        auto stat = rt::readRegularFile(entry.path() / "stat", 4096);
        if (!stat.result) continue;
        // The command name may hold blanks and parentheses: fields start
        // after the last ')'.
        const auto close = stat.data.rfind(')');
        if (close == std::string::npos) continue;
        std::vector<std::string_view> fields;
        std::string_view rest(stat.data);
        rest.remove_prefix(close + 1);
        size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && rest[i] == ' ') ++i;
            size_t j = i;
            while (j < rest.size() && rest[j] != ' ' && rest[j] != '\n') ++j;
            if (j > i) fields.push_back(rest.substr(i, j - i));
            i = j + 1;
        }
        // After the name: state is field 3 (index 0 here); utime 14, stime 15.
        if (fields.size() < 13) continue;
        // Field n of the file sits at index n - 3, so 14 and 15 are at 11 and 12, which is why at
        // least 13 fields are needed.
        unsigned long long utime = 0, stime = 0;
        std::from_chars(fields[11].data(), fields[11].data() + fields[11].size(), utime);
        std::from_chars(fields[12].data(), fields[12].data() + fields[12].size(), stime);
        times[pid] = utime + stime;
    }
    return times;
}

std::string render(const std::vector<std::pair<int, double>>& rows) {
    std::string out = "PID    POWER\n";
    char line[64];
    for (const auto& [pid, power] : rows) {
        std::snprintf(line, sizeof line, "%-6d %.1f\n", pid, power);
        out += line;
    }
    return out;
}

}  // namespace

std::optional<std::string> ProcProcessSampler::sample() {
    std::error_code ec;
    if (!std::filesystem::is_directory(proc_, ec)) return std::nullopt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const auto first = cpuTimes(proc_);
    // The first reading has nothing to be compared with, so its table shows 0.0 for each process.
    std::vector<std::pair<int, double>> zero;
    for (const auto& [pid, t] : first) zero.emplace_back(pid, 0.0);
    // A worker thread: the second sample must see the interval's use.
    if (interval_.count() > 0) std::this_thread::sleep_for(interval_);
    const auto second = cpuTimes(proc_);
    std::vector<std::pair<int, double>> rows;
    for (const auto& [pid, t] : second) {
        auto before = first.find(pid);
        // A process new since the first reading, or a reused pid with a smaller count, gives 0;
        // the unsigned subtraction would otherwise wrap to a huge number.
        const unsigned long long used =
            before != first.end() && t >= before->second ? t - before->second : 0;
        const double seconds = interval_.count() > 0 ? double(interval_.count()) / 1000.0 : 1.0;
        // With 100 ticks a second and an interval of 1000 ms, 50 ticks used give 100 * 50 / 100 /
        // 1 = 50.0. Several busy threads can take a process above 100.
        rows.emplace_back(pid, ticks > 0 ? 100.0 * double(used) / double(ticks) / seconds : 0.0);
    }
    // Sorting must come before the cut to 60 rows, or busy processes with high pids would be lost.
    // Being stable, it leaves equal shares in the map's ascending pid order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (rows.size() > 60) rows.resize(60);
    if (zero.size() > 60) zero.resize(60);
    return render(zero) + "\n" + render(rows);
}

std::optional<std::filesystem::path> ProcProcessSampler::executablePath(int pid) const {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(proc_ / std::to_string(pid) / "exe", ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace platform
