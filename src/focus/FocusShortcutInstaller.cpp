/*
 * Works out which on and off shortcuts the given modes lack, writes them as property lists, has
 * the shortcuts tool sign them and hands the signed files to the workspace to open. install sets
 * state to working on the main loop, then a queue worker goes through missing and signedFile,
 * which encodes workflow's list. The worker posts its result back, and there state changes again
 * and the opening starts. The working folder is cleared before a run's files are written.
 */
#include "focus/FocusShortcutInstaller.h"

#include <thread>

#include <QUuid>

#include "app/Log.h"
#include "rt/Files.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"

namespace focus {

namespace {

// A file name of the shortcut's name: a mode's name is the user's own text,
// and it must not lead the file out of the working folder.
std::string fileName(const std::string& name) {
    std::string safe;
    // Code points are tested, not bytes: the second byte of "ş" (C5 9F) lies between 0x80 and 0xA0
    // and would pass for a control character.
    for (char32_t c : rt::utf8ToUtf32(rt::toValidUtf8(name))) {
        if (c == U'/' || c == U'\\' || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            safe += '-';
        else
            safe += rt::utf32ToUtf8(std::u32string(1, c));
    }
    // The suffix goes on before dots are collapsed, because it can complete a pair: "a." gives
    // "a..shortcut", which then becomes "a.shortcut".
    safe += ".shortcut";
    for (size_t at; (at = safe.find("..")) != std::string::npos;) safe.replace(at, 2, ".");
    return safe;
}

}  // namespace

FocusShortcutInstaller::FocusShortcutInstaller(rt::MainLoop& loop, FocusShortcuts& shortcuts,
                                               platform::Workspace& workspace,
                                               std::filesystem::path temporaryFolder, Pause pause)
    : loop_(loop),
      shortcuts_(shortcuts),
      workspace_(workspace),
      temporary_(std::move(temporaryFolder)),
      pause_(pause ? std::move(pause) : Pause([](double seconds) {
          std::this_thread::sleep_for(rt::seconds(seconds));
      })) {}

// install deletes this folder with its contents, so nothing that must last can be kept here.
std::filesystem::path FocusShortcutInstaller::workingFolder() const {
    return temporary_ / "VelkaNotch-Kestirmeler";
}

std::vector<FocusShortcutInstaller::Item> FocusShortcutInstaller::missing(
    const std::vector<FocusMonitor::Mode>& modes) {
    // A cached listing could lack a shortcut imported seconds ago, which would then be made a
    // second time.
    const auto installed = shortcuts_.names(true);
    std::vector<Item> items;
    // A mode gives none, one or two items, on before off. With only the on shortcut of "İş"
    // installed, a Turkish interface gets the single item "Velka Notch Kapat – İş".
    for (const auto& mode : modes)
        for (bool enable : {true, false})
            if (!FocusShortcuts::find(enable, mode.names(), installed))
                items.push_back(
                    {(enable ? FocusShortcuts::newOpenPrefix() : FocusShortcuts::newClosePrefix()) +
                         mode.name,
                     mode, enable});
    return items;
}

// The direction is in "Enabled"; the mode is given by both id and name. The colours need 64 bits:
// 4282601983 is FF4351FF in hex (red 255, green 67, blue 81, alpha 255), above the int32_t
// maximum.
platform::PlistValue FocusShortcutInstaller::workflow(const Item& item) {
    using platform::PlistValue;
    using Dict = PlistValue::Dictionary;
    using Array = PlistValue::Array;
    const Dict action{{"WFWorkflowActionIdentifier", "is.workflow.actions.dnd.set"},
                      {"WFWorkflowActionParameters",
                       Dict{{"Enabled", item.enable},
                            {"FocusModes", Dict{{"Identifier", item.mode.id},
                                                {"DisplayString", item.mode.name}}}}}};
    // The icon's start colour as RGBA bytes: a red for on, a grey for off.
    const int64_t color = item.enable ? 4282601983LL : 2846468607LL;
    return Dict{
        {"WFWorkflowActions", Array{action}},
        {"WFWorkflowClientVersion", "2607.0.2"},
        {"WFWorkflowMinimumClientVersion", int64_t{900}},
        {"WFWorkflowMinimumClientVersionString", "900"},
        {"WFWorkflowIcon",
         Dict{{"WFWorkflowIconGlyphNumber", int64_t{59446}}, {"WFWorkflowIconStartColor", color}}},
        {"WFWorkflowImportQuestions", Array{}},
        {"WFWorkflowInputContentItemClasses", Array{}},
        {"WFWorkflowOutputContentItemClasses", Array{}},
        {"WFWorkflowTypes", Array{}},
        {"WFWorkflowHasShortcutInputVariables", false},
        {"WFQuickActionSurfaces", Array{}},
    };
}

std::filesystem::path FocusShortcutInstaller::signedPath(const Item& item,
                                                         const std::filesystem::path& folder) {
    return folder / fileName(item.name);
}

std::optional<std::filesystem::path> FocusShortcutInstaller::signedFile(
    const Item& item, const std::filesystem::path& folder) {
    const auto bytes = platform::encodeBinaryPropertyList(workflow(item));
    if (bytes.empty()) return std::nullopt;
    const auto unsignedFile =
        folder /
        ("imzasız-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() +
         ".shortcut");
    if (!rt::writeFileAtomic(
            unsignedFile,
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return std::nullopt;
    const auto target = signedPath(item, folder);
    std::optional<std::filesystem::path> made;
    // The second attempt waits 1.5 s and the third 3 s; more attempts would need more entries in
    // retryPauses. An attempt counts only when the tool succeeded and the file exists, whatever
    // the tool printed.
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
        if (attempt > 0) pause_(retryPauses[attempt - 1]);
        std::error_code ec;
        if (shortcuts_.runTool({"sign", "--mode", "anyone", "--input", unsignedFile.string(),
                                "--output", target.string()}) &&
            std::filesystem::exists(target, ec))
            made = target;
    }
    std::error_code ec;
    std::filesystem::remove(unsignedFile, ec);
    return made;
}

void FocusShortcutInstaller::install(const std::vector<FocusMonitor::Mode>& modes) {
    // The check and the change to working both happen on the main thread before the worker starts,
    // so two quick calls can't start two runs.
    if (state->kind == State::Kind::working) return;
    state = State{State::Kind::working, 0};
    auto finished =
        lifetime_.guard([this](size_t items, const std::vector<std::filesystem::path>& files) {
            // Nothing missing is a success with count 0, while missing items without one signed
            // file are a failure. With 4 items and 3 files the state is opened with count 3.
            if (items == 0 || !files.empty()) {
                state = State::opened(static_cast<int>(files.size()));
                for (size_t i = 0; i < files.size(); ++i) {
                    auto open =
                        lifetime_.guard([this, file = files[i]] { workspace_.openFile(file); });
                    // The first file opens at once and the others by timer: three files open at 0,
                    // 2.5 and 5 s. Each opening has its own guard because it can come due long
                    // after this callback.
                    if (i == 0)
                        open();
                    else
                        loop_.after(rt::seconds(openingInterval * static_cast<double>(i)), open);
                }
            } else {
                state = State{State::Kind::failed, 0};
            }
        });
    rt::globalQueue(rt::QoS::userInitiated).async([this, loop = loop_.poster(), modes, finished]() mutable {
        const auto items = missing(modes);
        const auto folder = workingFolder();
        (void)rt::removeTree(folder);
        (void)rt::createDirectories(folder, 0700);
        std::vector<std::filesystem::path> files;
        for (const auto& item : items)
            if (auto file = signedFile(item, folder)) files.push_back(*file);
        app::Log::write("odak kestirmeleri: " + std::to_string(items.size()) + " eksik, " +
                        std::to_string(files.size()) + " imzalandı");
        // The item count travels with the files, since an empty file list alone can't tell
        // "nothing was missing" from "all signing failed".
        loop->post([finished, count = items.size(), files = std::move(files)]() mutable {
            finished(count, files);
        });
    });
}

}  // namespace focus
