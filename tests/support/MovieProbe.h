#pragma once
// What ffprobe says of a movie the tests made: its streams and container.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "rt/Process.h"

namespace testsupport {

// ffprobe's whole answer (`streams`, `format`); null when it cannot read the file.
inline nlohmann::json probeMovie(const std::filesystem::path& file) {
    rt::Command command;
    command.executable = "/usr/bin/ffprobe";
    command.arguments = {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", file.string()};
    rt::RunOptions options;
    options.timeout = std::chrono::seconds(30);
    const auto r = rt::run(command, options);
    if (!r.status.success()) return nullptr;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// The movie's first picture stream; null when there is none.
inline nlohmann::json movieVideo(const std::filesystem::path& file) {
    const auto info = probeMovie(file);
    if (!info.is_object() || !info.contains("streams") || !info["streams"].is_array()) return nullptr;
    for (const auto& stream : info["streams"])
        if (stream.value("codec_type", "") == "video") return stream;
    return nullptr;
}

// Its picture size as "WxH"; empty when unknown.
inline std::string movieSize(const std::filesystem::path& file) {
    const auto video = movieVideo(file);
    if (!video.is_object() || !video["width"].is_number() || !video["height"].is_number()) return {};
    return std::to_string(video["width"].get<int>()) + "x" + std::to_string(video["height"].get<int>());
}

// How long its picture plays, in seconds; none when it cannot be read.
inline std::optional<double> movieSeconds(const std::filesystem::path& file) {
    const auto video = movieVideo(file);
    if (!video.is_object() || !video["duration"].is_string()) return std::nullopt;
    try {
        return std::stod(video["duration"].get<std::string>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace testsupport
