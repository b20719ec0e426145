/*
 * Plays the shortcuts tool and its application over one locked `Shared` state, which each run
 * keeps alive by its own pointer. A run is recorded, waits its time in `answer` and then looks at
 * the library, so it sees what changed during the wait. Signing puts a header before a workflow
 * file; `import` takes such a file, decodes its Focus action and adds it to the library. Changes
 * to the library pass through `fitLibrary` before `save`, so the written file stays within the
 * limits that `decodeLibrary` sets. The control event works through the public setters.
 */
#include "platform/sim/SimShortcuts.h"

#include <algorithm>

#include "platform/PropertyList.h"
#include "rt/Files.h"
#include "rt/Json.h"

namespace platform {

namespace {

// The simulated signature: the signed form is the workflow's property list
// behind this header, as the real signed form opens with its own.
constexpr std::string_view kSignedHeader = "AEA1";

// Goes out with status 64 for any arguments that `answer` does not take.
constexpr const char* kUsage =
    "OVERVIEW: Command-line utility for running shortcuts.\n\n"
    "USAGE: shortcuts <subcommand>\n\n"
    "SUBCOMMANDS:\n  run                     Run a shortcut.\n"
    "  list                    List your shortcuts.\n  view                    View a shortcut in Shortcuts.\n"
    "  sign                    Sign a shortcut file.\n";

}  // namespace

SimShortcuts::SimShortcuts() = default;

// Only closes the pace and drops the callback: a run still waiting holds its own pointer to the
// shared state, so the mutex and the library live until the last such run has returned.
SimShortcuts::~SimShortcuts() {
    std::lock_guard lock(shared_->mutex);
    shared_->pace.close();
    shared_->onFocus = nullptr;
}

// The file is read and decoded before the lock is taken, so runs do not wait for the disk. An
// absent file reads as empty text, which is no library, and so gives an empty one. Nothing is
// written here; the file first changes with the next `save`.
void SimShortcuts::keepLibraryIn(std::filesystem::path file) {
    auto library = decodeLibrary(rt::readPlacedFile(file, maxLibraryBytes).value_or(""));
    std::lock_guard lock(shared_->mutex);
    shared_->library = library.value_or(std::vector<Shortcut>{});
    shared_->libraryFile = std::move(file);
}

void SimShortcuts::setNames(const std::vector<std::string>& names) {
    std::lock_guard lock(shared_->mutex);
    shared_->library.clear();
    for (const auto& name : names) shared_->library.push_back({name, std::nullopt});
    // Cut before saving, because `decodeLibrary` refuses a file over the size limit as a whole and
    // would lose every shortcut in it.
    shared_->library = fitLibrary(std::move(shared_->library));
    save(*shared_);
}

// The caller holds the lock, so two changes cannot write the file in the wrong order. Directory
// and file are created for the owner alone.
void SimShortcuts::save(const Shared& shared) {
    if (!shared.libraryFile) return;
    // A library that cannot be written stays as it is in memory, as the
    // application goes on with what the user sees.
    if (!rt::createDirectories(shared.libraryFile->parent_path(), 0700)) return;
    (void)rt::writeFileAtomic(*shared.libraryFile, encodeLibrary(shared.library), 0600);
}

// Fails on two levels: bytes that are no library give none, while a bad entry inside a good list
// is skipped and the rest is kept.
std::optional<std::vector<SimShortcuts::Shortcut>> SimShortcuts::decodeLibrary(std::string_view bytes) {
    if (bytes.size() > maxLibraryBytes) return std::nullopt;
    const auto json = rt::parseJson(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto list = json->find("shortcuts");
    if (list == json->end() || !list->is_array()) return std::nullopt;
    std::vector<Shortcut> library;
    // A usable text is a string, not empty and of one line; a name with a line break would look
    // like two shortcuts in the output of "list".
    auto text = [](const nlohmann::json& entry, const char* key) -> std::optional<std::string> {
        const auto found = entry.find(key);
        if (found == entry.end() || !found->is_string()) return std::nullopt;
        std::string value = found->get<std::string>();
        if (value.empty() || value.find('\n') != std::string::npos) return std::nullopt;
        return value;
    };
    for (const auto& entry : *list) {
        // Counts the shortcuts accepted, so skipped entries do not use up the room.
        if (library.size() == maxLibraryShortcuts) break;
        if (!entry.is_object()) continue;
        auto name = text(entry, "name");
        if (!name) continue;
        // Compares with accepted shortcuts only. If the first "Work" was skipped for a broken
        // focus, a later sound "Work" is still taken.
        if (std::any_of(library.begin(), library.end(), [&](const Shortcut& s) { return s.name == *name; }))
            continue;
        Shortcut shortcut{std::move(*name), std::nullopt};
        // No "focus" means a shortcut that does nothing. One that is there but incomplete drops
        // the whole entry, as keeping it would turn a Focus shortcut into one that silently does
        // nothing.
        if (const auto focus = entry.find("focus"); focus != entry.end()) {
            // For a focus that is no object, `end()` stands in for the missing "enable"; `mode` is
            // then none as well, so the test below stops before `enable` is read.
            const auto enable = focus->is_object() ? focus->find("enable") : focus->end();
            auto mode = focus->is_object() ? text(*focus, "mode") : std::nullopt;
            if (!mode || enable == focus->end() || !enable->is_boolean()) continue;
            shortcut.focus = FocusAction{std::move(*mode), enable->get<bool>()};
        }
        library.push_back(std::move(shortcut));
    }
    return library;
}

// Writes what `decodeLibrary` reads: "focus" is left out when there is none. `fitLibrary` measures
// this exact text, indentation and last line break included, so a change of format also changes
// how many shortcuts fit.
std::string SimShortcuts::encodeLibrary(const std::vector<Shortcut>& library) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : library) {
        nlohmann::ordered_json entry = {{"name", s.name}};
        if (s.focus) entry["focus"] = {{"mode", s.focus->mode}, {"enable", s.focus->enable}};
        list.push_back(std::move(entry));
    }
    // A name taken from a file name need not be UTF-8: it is written
    // replaced rather than stopping the write.
    return nlohmann::ordered_json{{"shortcuts", std::move(list)}}.dump(
               2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
           "\n";
}

// Cuts by count first, then by encoded size. Order is kept and only the tail is dropped, so
// callers can tell from a smaller size that something did not fit.
std::vector<SimShortcuts::Shortcut> SimShortcuts::fitLibrary(std::vector<Shortcut> library) {
    if (library.size() > maxLibraryShortcuts) library.resize(maxLibraryShortcuts);
    auto fits = [&](size_t count) {
        return encodeLibrary({library.begin(), library.begin() + ptrdiff_t(count)}).size() <= maxLibraryBytes;
    };
    if (fits(library.size())) return library;
    // The longest first part that fits: a few encodings, not one per name.
    size_t fitting = 0, over = library.size();
    // `fitting` is a count known to fit and `over` one known not to, until they are neighbours.
    // With 10 shortcuts of which 6 fit: 5 fits, 7 does not, 6 does, and the search ends at 6 and
    // 7. This relies on the text growing with every shortcut added.
    while (over - fitting > 1) {
        const size_t middle = fitting + (over - fitting) / 2;
        (fits(middle) ? fitting : over) = middle;
    }
    library.resize(fitting);
    return library;
}

std::vector<std::string> SimShortcuts::names() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<std::string> out;
    for (const auto& s : shared_->library) out.push_back(s.name);
    return out;
}

// Returns a copy, as a reference into the library could dangle once the lock is released.
std::optional<SimShortcuts::Shortcut> SimShortcuts::shortcut(const std::string& name) const {
    std::lock_guard lock(shared_->mutex);
    for (const auto& s : shared_->library)
        if (s.name == name) return s;
    return std::nullopt;
}

// Replaces the whole set. A name in it need not be installed; a run of one that is not gets the
// "couldn't find" error, as that test comes first.
void SimShortcuts::setFailing(std::set<std::string> names) {
    std::lock_guard lock(shared_->mutex);
    shared_->failing = std::move(names);
}

void SimShortcuts::setSigning(bool available) {
    std::lock_guard lock(shared_->mutex);
    shared_->signing = available;
}

void SimShortcuts::setInstalled(bool installed) {
    std::lock_guard lock(shared_->mutex);
    shared_->installed = installed;
}

// Counts for runs that have not begun their wait; one already waiting keeps the seconds it was
// given.
void SimShortcuts::setTiming(Timing timing) {
    std::lock_guard lock(shared_->mutex);
    shared_->timing = timing;
}

void SimShortcuts::setPaced(bool paced) {
    std::lock_guard lock(shared_->mutex);
    shared_->pace.paced = paced;
}

std::vector<std::vector<std::string>> SimShortcuts::calls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
}

void SimShortcuts::setOnFocus(std::function<void(const FocusAction&)> onFocus) {
    std::lock_guard lock(shared_->mutex);
    shared_->onFocus = std::move(onFocus);
}

// Tells two cases apart: none means the bytes are no shortcut file, while a `Decoded` without
// focus is a proper shortcut that does something else. `import` refuses the first and adds the
// second.
std::optional<SimShortcuts::Decoded> SimShortcuts::decode(std::string_view bytes, bool signedForm) {
    if (bytes.size() > maxFileBytes) return std::nullopt;
    if (signedForm) {
        if (!bytes.starts_with(kSignedHeader)) return std::nullopt;
        bytes.remove_prefix(kSignedHeader.size());
    }
    const auto value = decodeBinaryPropertyList(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!value || !value->dictionary()) return std::nullopt;
    const PlistValue* actions = value->find("WFWorkflowActions");
    if (!actions || !actions->array()) return std::nullopt;
    // From here on the bytes are known to be a shortcut file, so every mismatch below returns
    // `decoded` without a focus and not none.
    Decoded decoded;
    // A Focus shortcut holds exactly the one action that sets a Focus.
    if (actions->array()->size() != 1) return decoded;
    const PlistValue& action = actions->array()->front();
    const PlistValue* identifier = action.find("WFWorkflowActionIdentifier");
    const PlistValue* parameters = action.find("WFWorkflowActionParameters");
    if (!identifier || !identifier->string() || *identifier->string() != "is.workflow.actions.dnd.set" ||
        !parameters)
        return decoded;
    const PlistValue* enabled = parameters->find("Enabled");
    const PlistValue* modes = parameters->find("FocusModes");
    // "FocusModes" may be absent, so the lookup inside it is guarded; the test below then checks
    // each value's type before it is read.
    const PlistValue* mode = modes ? modes->find("Identifier") : nullptr;
    if (!enabled || !enabled->boolean() || !mode || !mode->string() || mode->string()->empty())
        return decoded;
    decoded.focus = FocusAction{*mode->string(), *enabled->boolean()};
    return decoded;
}

// Reads and decodes before taking the lock, then changes a copy of the library, so a refusal at
// any step leaves the shared one untouched.
bool SimShortcuts::import(const std::filesystem::path& file) {
    const auto bytes = rt::readPlacedFile(file, maxFileBytes);
    if (!bytes) return false;
    const auto decoded = decode(*bytes, true);
    if (!decoded) return false;
    // Only the last extension goes: "My.Work.shortcut" becomes "My.Work".
    const std::string name = file.stem().string();
    // One line, as every name of the library (the tool lists them a line each).
    if (name.empty() || name.find('\n') != std::string::npos) return false;
    std::lock_guard lock(shared_->mutex);
    std::vector<Shortcut> library = shared_->library;
    // Adding a shortcut of a name already taken replaces it.
    auto it = std::find_if(library.begin(), library.end(), [&](const Shortcut& s) { return s.name == name; });
    // A replaced shortcut keeps its place in the order of "list"; a new one goes to the end.
    if (it != library.end())
        it->focus = decoded->focus;
    else
        library.push_back({name, decoded->focus});
    const size_t count = library.size();
    library = fitLibrary(std::move(library));
    // A shorter result means the limits cut something off. With 1000 shortcuts a new name makes
    // 1001, is cut back to 1000 and is refused. A replacement can be refused too, when its focus
    // makes the text too long.
    if (library.size() != count) return false;  // no room: the library stays as it was
    shared_->library = std::move(library);
    save(*shared_);
    return true;
}

rt::RunResult SimShortcuts::run(const std::vector<std::string>& arguments,
                                std::optional<rt::Duration> timeout) {
    // This copy keeps the mutex alive if the tool is destroyed during the wait. It is declared
    // before `lock`, so the lock is released before the state can go.
    auto shared = shared_;
    std::unique_lock lock(shared->mutex);
    if (!shared->installed) {
        rt::RunResult r;
        r.error = "No such file or directory";
        r.launchErrno = ENOENT;
        return r;
    }
    // Recorded before it is answered, so calls that fail, are stopped or only get the usage count
    // too. A tool that is not installed records nothing.
    shared->calls.push_back(arguments);
    return answer(*shared, lock, arguments, timeout);
}

// Static, so that it cannot touch a destroyed tool. The lock is held on entry and on return, but
// not throughout: nothing found in `shared` before a wait may be used after it.
rt::RunResult SimShortcuts::answer(Shared& shared, std::unique_lock<std::mutex>& lock,
                                   const std::vector<std::string>& arguments,
                                   std::optional<rt::Duration> timeout) {
    // Takes the tool's time; false when it was stopped meanwhile.
    bool cut = false;
    auto take = [&](double seconds) { return shared.pace.take(lock, seconds, timeout, cut); };
    // Wrong arguments are answered at once; only well-formed commands take their time.
    if (arguments.empty()) return toolExited(64, "", kUsage);
    const std::string& command = arguments[0];
    if (command == "list" && arguments.size() == 1) {
        if (!take(shared.timing.list)) return toolStopped(cut);
        std::string out;
        for (const auto& s : shared.library) out += s.name + "\n";
        return toolExited(0, out);
    }
    if (command == "run") {
        size_t at = 1;
        if (at < arguments.size() && arguments[at] == "--") ++at;
        // Exactly one argument, the name, must be left. "run Work" gives `at` 1 of 2 and "run --
        // Work" gives 2 of 3, both accepted; "run" alone, or a name in two arguments, gets the
        // usage.
        if (at + 1 != arguments.size()) return toolExited(64, "", kUsage);
        const std::string& name = arguments[at];
        if (!take(shared.timing.run)) return toolStopped(cut);
        // Looked up after the wait, since the library may have been replaced meanwhile and an
        // earlier iterator would be invalid.
        auto it = std::find_if(shared.library.begin(), shared.library.end(),
                               [&](const Shortcut& s) { return s.name == name; });
        if (it == shared.library.end())
            return toolExited(1, "", "Error: The operation couldn’t be completed. (WFBackgroundShortcutRunnerError error 1.)\n"
                                 "Couldn’t find shortcut “" + name + "”\n");
        if (shared.failing.count(name))
            return toolExited(1, "", "Error: The operation couldn’t be completed. (WFBackgroundShortcutRunnerError error 1.)\n");
        if (it->focus && shared.onFocus) {
            // The callback runs without the lock, as it may call back into the tool, whose methods
            // take this same mutex. Callback and action are copied first, because both may change
            // once it is unlocked; `it` must not be used after this.
            auto onFocus = shared.onFocus;
            const FocusAction action = *it->focus;
            lock.unlock();
            onFocus(action);
            lock.lock();
        }
        return toolExited(0, "");
    }
    if (command == "sign") {
        std::optional<std::string> mode, input, output;
        for (size_t i = 1; i < arguments.size(); ++i) {
            const auto& a = arguments[i];
            // Steps `i` onto the value, so the loop goes on behind it. An option at the very end
            // has no value and yields none, which for input and output leads to the usage.
            auto value = [&]() -> std::optional<std::string> {
                if (i + 1 >= arguments.size()) return std::nullopt;
                return arguments[++i];
            };
            if (a == "--mode" || a == "-m")
                mode = value();
            else if (a == "--input" || a == "-i")
                input = value();
            else if (a == "--output" || a == "-o")
                output = value();
            else
                return toolExited(64, "", kUsage);
        }
        if (!input || !output || (mode && *mode != "anyone" && *mode != "people-who-know-me"))
            return toolExited(64, "", kUsage);
        if (!take(shared.timing.sign)) return toolStopped(cut);
        // Tested after the wait, so a refusal takes as long as a signing.
        if (!shared.signing) return toolExited(1, "", "Error: Couldn't sign the shortcut.\n");
        const auto bytes = rt::readPlacedFile(*input, maxFileBytes);
        // The decoded result is used only as a check; the file's own bytes are what is written
        // behind the header. Both checks come before the write, so a refused input leaves the
        // output file untouched.
        if (!bytes || !decode(*bytes, false))
            return toolExited(1, "", "Error: The file couldn’t be opened because it isn’t in the correct format.\n");
        if (!rt::writeFileAtomic(*output, std::string(kSignedHeader) + *bytes, 0644))
            return toolExited(1, "", "Error: You don’t have permission to save the file.\n");
        return toolExited(0, "");
    }
    return toolExited(64, "", kUsage);
}

std::vector<SimControlEvent> SimShortcuts::controlEvents() {
    // Holds `this`, so the events must not be called once the tool is gone.
    auto set = [this](const nlohmann::json& request) -> nlohmann::json {
        namespace field = simfield;
        // Every field is read before anything changes.
        auto strings = [](const nlohmann::json& request, const char* name) {
            // None means the field was left out and its setting stays; an empty array is a value
            // and clears the list.
            std::optional<std::vector<std::string>> out;
            if (const auto* list = field::find(request, name)) {
                if (!list->is_array()) field::reject(name, "an array of names");
                out.emplace();
                for (const auto& entry : *list) {
                    if (!entry.is_string() || entry.get<std::string>().empty() ||
                        entry.get<std::string>().find('\n') != std::string::npos)
                        field::reject(name, "an array of names (one line each)");
                    out->push_back(entry.get<std::string>());
                }
            }
            return out;
        };
        const auto names = strings(request, "names");
        const auto failing = strings(request, "failing");
        const auto signing = field::optionalBool(request, "signing");
        const auto installed = field::optionalBool(request, "installed");
        // Each setter takes the lock for itself, so a run on another worker may fall between two
        // of them.
        if (names) setNames(*names);
        if (failing) setFailing({failing->begin(), failing->end()});
        if (signing) setSigning(*signing);
        if (installed) setInstalled(*installed);
        nlohmann::json runs = nlohmann::json::array();
        for (const auto& call : calls())
            if (!call.empty() && call[0] == "run") runs.push_back(call.back());
        // Asked again after the change, so the answer shows the names as cut to the library's
        // limits; `this->` is needed because the local `names` hides the method.
        return {{"names", this->names()}, {"runs", runs}};
    };
    return {{"shortcuts",
             "{\"names\":[\"Morning Routine\"],\"failing\":[\"name\"],\"signing\":true,\"installed\":true}: "
             "sets the installed shortcuts, the ones whose runs fail, whether signing works and whether "
             "the tool exists; answers the names and the shortcuts run so far",
             set}};
}

}  // namespace platform
