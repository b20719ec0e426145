// Connecting and disconnecting Claude's settings on a fuzzed settings file.
//
// Holds for every settings object: the result is written as JSON that reads
// back as the same value; every key other than "hooks" and "statusLine",
// every handler that is not ours (a command that merely holds the marker is
// not), every other key of the status line and the user's own status-line
// command survive connecting, connecting again and disconnecting. Every
// text, JSON or not, goes through the check for numbers that would not be
// written back exactly; a text that passes it comes out of connecting with
// numbers that pass it again. (A "hooks" value that is not an object, or a value under one
// of our six events that is not a list, cannot hold our entries and is
// replaced: the agent cannot read it either.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "agents/AgentSetup.h"

using fuzz::check;

namespace {

using agents::AgentSetup;
using agents::Json;

// Ours is exactly what we write for some executable: undo the quoting of
// the part before the mode and quote it again.
bool isOwn(const Json& handler) {
    if (!handler.is_object() || !handler.contains("command") || !handler["command"].is_string())
        return false;
    const std::string command = handler["command"];
    const std::string end = "' --agent-hook claude";
    if (command.size() < end.size() + 1 || command[0] != '\'' ||
        command.compare(command.size() - end.size(), end.size(), end) != 0)
        return false;
    std::string quoted = command.substr(1, command.size() - end.size() - 1);
    std::string path;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted.compare(i, 4, "'\\''") == 0) {
            path += '\'';
            i += 3;
        } else {
            path += quoted[i];
        }
    }
    return AgentSetup::shellQuoted(path) + " --agent-hook claude" == command;
}

// The handlers that are not ours, in order, and every element that is not a
// group of handlers, per event.
Json foreignEntries(const Json& settings) {
    Json out = Json::object();
    if (!settings.contains("hooks") || !settings["hooks"].is_object()) return out;
    for (const auto& [event, groups] : settings["hooks"].items()) {
        if (!groups.is_array()) {
            out[event] = groups;
            continue;
        }
        Json kept = Json::array();
        for (const auto& group : groups) {
            if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) {
                kept.push_back(group);
                continue;
            }
            for (const auto& h : group["hooks"])
                if (!isOwn(h)) kept.push_back(h);
        }
        if (!kept.empty()) out[event] = kept;
    }
    return out;
}

// What connecting must keep of `before`.
Json keptForeignEntries(const Json& before) {
    Json kept = foreignEntries(before);
    for (const auto& event : AgentSetup::claudeEvents) {
        const std::string name(event.name);
        if (kept.contains(name) && !before["hooks"][name].is_array()) kept.erase(name);
    }
    return kept;
}

Json otherKeys(Json settings) {
    settings.erase("hooks");
    settings.erase("statusLine");
    return settings;
}

std::optional<std::string> userCommand(const Json& settings) {
    if (!settings.contains("statusLine") || !settings["statusLine"].is_object())
        return std::nullopt;
    const Json& line = settings["statusLine"];
    if (!line.contains("command") || !line["command"].is_string()) return std::nullopt;
    return AgentSetup::userStatusLine(line["command"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string executables[] = {"/usr/bin/velkanotch",
                                              "/home/o'brien/Velka Notch/velkanotch",
                                              "/opt/\"q\"\\b/\tnew\nline/velkanotch"};
    if (size == 0) return 0;
    const std::string& exe = executables[data[0] % 3];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto inexact = agents::inexactNumber(input);
    auto parsed = agents::parseJson(input);
    if (!parsed || !parsed->is_object()) return 0;
    const Json& before = *parsed;

    const Json connected = AgentSetup::connectedClaudeSettings(before, exe);
    const std::string text = AgentSetup::claudeSettingsText(connected);
    auto reread = agents::parseJson(text);
    check(reread && *reread == connected);
    if (!inexact) check(!agents::inexactNumber(text));
    check(otherKeys(connected) == otherKeys(before));
    const Json foreign = keptForeignEntries(before);
    check(foreignEntries(connected) == foreign);
    check(userCommand(connected) == userCommand(before));
    for (const auto& event : AgentSetup::claudeEvents) {
        const Json& groups = connected["hooks"][std::string(event.name)];
        check(groups.back() ==
              Json{{"hooks", Json::array({AgentSetup::handler(event.mode, exe)})}});
    }
    if (before.contains("statusLine") && before["statusLine"].is_object()) {
        Json keptBefore = before["statusLine"], keptAfter = connected["statusLine"];
        for (Json* line : {&keptBefore, &keptAfter}) {
            line->erase("type");
            line->erase("command");
        }
        check(keptBefore == keptAfter);
    }

    check(AgentSetup::connectedClaudeSettings(connected, exe) == connected);

    const Json disconnected = AgentSetup::disconnectedClaudeSettings(connected);
    check(otherKeys(disconnected) == otherKeys(before));
    check(foreignEntries(disconnected) == foreign);
    check(AgentSetup::disconnectedClaudeSettings(disconnected) == disconnected);
    return 0;
}
