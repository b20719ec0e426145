/*
 * Builds a network path from the kernel's text files and keeps a published copy current. A reading
 * takes the default route with the lowest metric from the IPv4 table, or from the IPv6 table if
 * that has none, puts its interface first and gives a kind to the links that are up. Between start
 * and stop, refresh runs one reading at a time on a worker queue and posts the result to the main
 * loop, which publishes it there. Kernel announcements set off a refresh, or a timer where they
 * cannot be opened.
 */
#include "platform/desktop/network/SysNetworkPaths.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/desktop/session/KernelAnnouncements.h"
#include "rt/Files.h"
#include "rt/SerialQueue.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr size_t kLinkAttributeBytes = 4096;
constexpr int kLoopbackType = 772;      // ARPHRD_LOOPBACK
constexpr int kEthernetType = 1;        // ARPHRD_ETHER
constexpr unsigned kInterfaceUp = 0x1;  // IFF_UP
constexpr std::string_view kAnyIPv6 = "00000000000000000000000000000000";

std::optional<std::string> linkAttribute(const fs::path& file) {
    auto read = rt::readRegularFile(file, kLinkAttributeBytes);
    if (!read.result) return std::nullopt;
    std::string text = std::move(read.data);
    // Without a newline, find gives npos and min falls back to the full size. "up\n" becomes "up",
    // so callers can compare whole words.
    text.resize(std::min(text.find('\n'), text.size()));
    return text;
}

// Parses only if the whole text is one number. from_chars takes no "0x" itself, so it is cut off
// first for base 16: "0x1003" gives 4099. Empty text gives none, which is how an unreadable
// attribute, passed on as "", ends up as no value.
template <class T>
std::optional<T> number(std::string_view text, int base) {
    if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Whitespace-separated fields of one line.
std::vector<std::string_view> fields(std::string_view line) {
    // The pieces are views into the line, so they live only as long as the table's text. The cap
    // of 16 is above the highest index the route parsers use, which is 9.
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size() && out.size() < 16) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const size_t end = line.find_first_of(" \t", at);
        if (at < line.size())
            out.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return out;
}

// Walks the table line by line and lets `parse` pick out the name and metric of a default route,
// or none for other lines. With wlan0 at 600 and eth0 at 100 the answer is eth0; on equal metrics
// the earlier line stays, since the comparison is strict. The winner is copied, so it outlives the
// table.
template <class Parse>
std::optional<std::string> lowestMetric(std::string_view table, Parse parse) {
    std::optional<std::string> best;
    uint64_t bestMetric = 0;
    while (!table.empty()) {
        const size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        std::optional<std::pair<std::string_view, uint64_t>> route = parse(fields(line));
        if (!route || !SysNetworkPaths::isInterfaceName(route->first)) continue;
        if (!best || route->second < bestMetric) {
            best = std::string(route->first);
            bestMetric = route->second;
        }
    }
    return best;
}

}  // namespace

bool SysNetworkPaths::isInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
    // The cast matters where char is signed: byte 0xC3 would compare as -61 and be refused as a
    // control character.
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
}

std::optional<std::string> SysNetworkPaths::defaultRouteIPv4(std::string_view table) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    return lowestMetric(table,
                        [](const std::vector<std::string_view>& f)
                            -> std::optional<std::pair<std::string_view, uint64_t>> {
                            if (f.size() < 8) return std::nullopt;
                            const auto flags = number<uint32_t>(f[3], 16);
                            const auto metric = number<uint64_t>(f[6], 10);
                            if (f[1] != "00000000" || f[7] != "00000000" || !flags || !metric)
                                return std::nullopt;
                            if (!(*flags & 0x1)) return std::nullopt;  // RTF_UP
                            return std::pair{f[0], *metric};
                        });
}

std::optional<std::string> SysNetworkPaths::defaultRouteIPv6(std::string_view table) {
    // Destination Length Source Length NextHop Metric RefCnt Use Flags Iface
    return lowestMetric(table,
                        [](const std::vector<std::string_view>& f)
                            -> std::optional<std::pair<std::string_view, uint64_t>> {
                            if (f.size() < 10) return std::nullopt;
                            // Unlike in the IPv4 table, the metric is hexadecimal here: "00000400"
                            // is 1024.
                            const auto metric = number<uint64_t>(f[5], 16);
                            const auto flags = number<uint32_t>(f[8], 16);
                            if (f[0] != kAnyIPv6 || f[1] != "00" || !metric || !flags)
                                return std::nullopt;
                            // Up, and not the kernel's "unreachable" placeholder.
                            if (!(*flags & 0x1) || (*flags & 0x200)) return std::nullopt;
                            return std::pair{f[9], *metric};
                        });
}

// Blocks on the file system and touches no member, so refresh can run it on a worker. An
// unreadable file or folder counts as having nothing to tell, so the result may be an empty,
// unsatisfied path.
NetworkPath SysNetworkPaths::read(const Sources& sources) {
    NetworkPath path;
    std::optional<std::string> primary;
    if (auto v4 = rt::readRegularFile(sources.ipv4Routes, kRouteBytes); v4.result)
        primary = defaultRouteIPv4(v4.data);
    if (!primary)
        if (auto v6 = rt::readRegularFile(sources.ipv6Routes, kRouteBytes); v6.result)
            primary = defaultRouteIPv6(v6.data);

    std::vector<std::string> names;
    std::error_code error;
    // The error code overloads keep a missing folder, or one that fails midway, from throwing; the
    // loop then ends with the names found so far.
    fs::directory_iterator it(sources.net, error);
    for (; !error && it != fs::directory_iterator() && names.size() < kMaxInterfaces;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (isInterfaceName(name)) names.push_back(std::move(name));
    }
    // A directory has no fixed order. Sorting makes equal states give equal paths, which refresh
    // relies on when it compares them.
    std::sort(names.begin(), names.end());
    // A route whose interface is not among the names is dropped, which leaves the path
    // unsatisfied. Otherwise the rotation moves that one name to the front and keeps the order of
    // the rest: docker0, eth0, wlan0 with wlan0 primary becomes wlan0, docker0, eth0.
    if (primary) {
        auto at = std::find(names.begin(), names.end(), *primary);
        if (at == names.end())
            primary.reset();
        else
            std::rotate(names.begin(), at, at + 1);
    }

    for (const auto& name : names) {
        const fs::path folder = sources.net / name;
        const auto type = number<int>(linkAttribute(folder / "type").value_or(""), 10);
        if (!type || *type == kLoopbackType) continue;
        const std::string operstate = linkAttribute(folder / "operstate").value_or("");
        const auto flags = number<unsigned>(linkAttribute(folder / "flags").value_or(""), 16);
        // Links without carrier detection (tunnels) say "unknown" while up.
        const bool up =
            operstate == "up" || (operstate == "unknown" && flags && (*flags & kInterfaceUp));
        if (!up) continue;
        const bool isPrimary = primary && name == *primary;
        const auto ueventFile = rt::readRegularFile(folder / "uevent", kLinkAttributeBytes);
        const std::string& uevent = ueventFile.data;
        std::error_code e;
        InterfaceType kind = InterfaceType::other;
        // Wi-Fi and mobile-broadband links can be Ethernet-framed as well, so their own marks have
        // to be tested before the type number.
        if (fs::is_directory(folder / "wireless", e) || fs::exists(folder / "phy80211", e)) {
            kind = InterfaceType::wifi;
        } else if (uevent.find("DEVTYPE=wwan") != std::string::npos) {
            kind = InterfaceType::cellular;
        } else if (*type == kEthernetType) {
            // Bridges and virtual pairs (containers, virtual machines) are
            // Ethernet-framed too; only a real device, or the link the
            // default route leaves by, is the machine's wired network.
            if (fs::exists(folder / "device", e) || isPrimary) kind = InterfaceType::wiredEthernet;
        }
        path.interfaces.push_back({name, kind});
    }
    // Satisfied follows the default route alone, not the number of links that are up: a machine
    // with a live cable but no default route is unsatisfied.
    path.satisfied = primary.has_value();
    path.expensive = false;
    return path;
}

SysNetworkPaths::SysNetworkPaths(rt::MainLoop& loop, Sources sources, bool listenToKernel,
                                 rt::Duration fallbackInterval)
    : loop_(loop),
      sources_(std::move(sources)),
      listenToKernel_(listenToKernel),
      fallbackInterval_(fallbackInterval) {}

SysNetworkPaths::~SysNetworkPaths() {
    stop();
}

void SysNetworkPaths::start() {
    if (started_) return;
    started_ = true;
    // Cleared on each start, so that a restart does not count as settled on the strength of an
    // earlier run.
    settled_ = false;
    if (listenToKernel_)
        announcements_ = std::make_unique<KernelAnnouncements>(
            loop_, NETLINK_ROUTE, unsigned(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE),
            std::chrono::milliseconds(500), lifetime_.guard([this] { refresh(); }));
    // Without the kernel's word, a slow look now and then.
    if (!announcements_ || !announcements_->isOpen())
        timer_ = loop_.every(fallbackInterval_, lifetime_.guard([this] { refresh(); }),
                             fallbackInterval_ / 5);
    refresh();
}

// A reading under way is not cancelled. Its callback still clears `reading_`, then drops the
// result if the follower is still stopped.
void SysNetworkPaths::stop() {
    if (!started_) return;
    started_ = false;
    timer_.invalidate();
    announcements_.reset();
}

void SysNetworkPaths::refresh() {
    if (!started_) return;
    // Requests during a reading collapse into one more reading afterwards, because the current one
    // may have passed the changed file already. Ten announcements in that time cost one extra
    // read.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    auto done = lifetime_.guard([this](NetworkPath reading) {
        reading_ = false;
        if (!started_) return;
        // The path is set before `settled_`, so whoever sees settled turn true finds the new path
        // in place.
        if (reading != *path_) path_ = std::move(reading);
        if (!*settled_) settled_ = true;
        if (std::exchange(readAgain_, false)) refresh();
    });
    // The worker gets copies of the sources and a poster for the loop and does not use this
    // object, whose members belong to the main thread.
    rt::globalQueue(rt::QoS::utility)
        .async([sources = sources_, loop = loop_.poster(), done]() mutable {
            auto reading = read(sources);
            loop->post(
                [done, reading = std::move(reading)]() mutable { done(std::move(reading)); });
        });
}

}  // namespace platform
