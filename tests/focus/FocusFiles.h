#pragma once
// The system's two Focus files as tests write them under a temporary home:
// the assertion file in the shapes several system versions used, and the
// mode configurations.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "focus/FocusMonitor.h"
#include "rt/Files.h"

namespace focustest {

using nlohmann::json;

// One assertion record, as the system writes it: the mode under
// "assertionDetails", the start time beside it, or (`nested`) one level
// further down, as later versions keep it.
inline json record(const std::string& mode, double start, bool nested = false) {
    json r = {{"assertionDetails",
               {{"assertionDetailsModeIdentifier", mode}, {"assertionDetailsReason", "user"}}},
              {"assertionSource", {{"assertionClientIdentifier", "com.apple.controlcenter"}}}};
    if (nested)
        r["assertionDetails"]["assertionDetailsLifetime"] = {
            {"assertionStartDateTimestamp", start}};
    else
        r["assertionStartDateTimestamp"] = start;
    return r;
}

inline json assertions(std::vector<json> records) {
    return {{"data", json::array({{{"storeAssertionRecords", records}}})},
            {"header", {{"timestamp", 1}}}};
}

inline json configuration(const std::string& id, const std::string& name,
                          const std::string& symbol = "", const std::string& tint = "") {
    json mode = {{"modeIdentifier", id}, {"name", name}};
    if (!symbol.empty()) mode["symbolImageName"] = symbol;
    if (!tint.empty()) mode["tintColorName"] = tint;
    return {{"mode", mode}, {"triggers", json::array()}};
}

inline json configurations(std::vector<json> modes) {
    json byId = json::object();
    for (const auto& m : modes) byId[m["mode"]["modeIdentifier"].get<std::string>()] = m;
    return {{"data", json::array({{{"modeConfigurations", byId}}})}};
}

struct FocusFiles {
    std::filesystem::path folder;

    explicit FocusFiles(const std::filesystem::path& home)
        : folder(focus::FocusMonitor::folderIn(home)) {
        (void)rt::createDirectories(folder);
    }
    void writeAssertions(const json& value) const { write("Assertions.json", value.dump()); }
    void writeConfigurations(const json& value) const {
        write("ModeConfigurations.json", value.dump());
    }
    void write(const std::string& name, const std::string& text) const {
        (void)rt::writeFileAtomic(folder / name, text);
    }
    void remove(const std::string& name) const {
        std::error_code ec;
        std::filesystem::remove(folder / name, ec);
    }
};

}  // namespace focustest
