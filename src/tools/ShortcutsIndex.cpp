/*
 * Runs a command-line tool on worker queues to list shortcuts and to start one. A listing goes
 * from the tool's output through `parseList` and back to the main loop, where the names are
 * replaced. `names_` and `loading_` are touched only there, so they need no lock, and the workers
 * get copies of what they use.
 */
#include "tools/ShortcutsIndex.h"

#include "app/Log.h"
#include "rt/Process.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"

namespace tools {

ShortcutsIndex::ShortcutsIndex(rt::MainLoop& loop, std::filesystem::path tool,
                               rt::Duration listLimit)
    : loop_(loop), tool_(std::make_shared<platform::ProcessTool>(tool.string())), listLimit_(listLimit) {}

ShortcutsIndex::ShortcutsIndex(rt::MainLoop& loop, std::shared_ptr<platform::CommandLineTool> tool,
                               rt::Duration listLimit)
    : loop_(loop), tool_(std::move(tool)), listLimit_(listLimit) {}

void ShortcutsIndex::showSample(std::vector<std::string> names) {
    names_ = std::move(names);
    // The flag is left set on purpose: it is what makes a later `load` return at once.
    loading_ = true;
}

void ShortcutsIndex::load(std::function<void()> done) {
    if (loading_) return;
    loading_ = true;
    // The worker outlives nothing: what it found reaches this index only
    // while it is still there.
    auto loop = loop_.poster();
    // The flag is cleared before the completion runs, so the completion may itself call `load`
    // again.
    auto apply = lifetime_.guard([this, done = std::move(done)](std::vector<std::string> listed) {
        names_ = std::move(listed);
        loading_ = false;
        if (done) done();
    });
    // Captures no `this`: the tool is shared and the limit copied, so the worker can finish
    // without the index.
    rt::globalQueue(rt::QoS::userInitiated)
        .async([loop, tool = tool_, limit = listLimit_, apply = std::move(apply)]() mutable {
            auto listed = list(*tool, limit);
            loop->post([listed = std::move(listed), apply = std::move(apply)]() mutable {
                apply(std::move(listed));
            });
        });
}

std::vector<std::string> ShortcutsIndex::list(const std::filesystem::path& tool,
                                              rt::Duration limit) {
    platform::ProcessTool process(tool.string());
    return list(process, limit);
}

std::vector<std::string> ShortcutsIndex::list(platform::CommandLineTool& tool, rt::Duration limit) {
    rt::RunResult result = tool.run({"list"}, limit);
    // A failure gives the same empty list as a user without shortcuts; callers cannot tell them
    // apart.
    if (!result.launched || result.timedOut || !result.status.success()) return {};
    return parseList(result.out);
}

std::vector<std::string> ShortcutsIndex::parseList(std::string_view output) {
    std::vector<std::string> names;
    const std::string text = rt::toValidUtf8(output);
    size_t from = 0;
    // Text after the last line break counts as a line too. For "A\nB\n" the third round starts at
    // the end of the text, finds an empty line, drops it and ends the loop.
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = rt::trimmedBlanks(std::string_view(text).substr(from, end - from));
        if (!line.empty()) names.push_back(std::move(line));
        from = end + 1;
    }
    return names;
}

std::vector<std::string> ShortcutsIndex::runArguments(const std::string& name) {
    return {"run", "--", name};
}

void ShortcutsIndex::run(const std::string& name) const {
    rt::globalQueue(rt::QoS::userInitiated).async([tool = tool_, name] {
        rt::RunResult result = tool->run(runArguments(name));
        if (!result.launched) {
            app::Log::write("kısayol başlatılamadı: " + result.error);
        } else if (!result.status.success()) {
            // A tool ended by a signal is logged the way shells report it: signal 9 gives 137,
            // while an ordinary exit keeps its own code.
            int status = result.status.exited() ? result.status.code : 128 + result.status.signal;
            app::Log::write("kısayol çalışmadı: çıkış " + std::to_string(status));
        }
    });
}

}  // namespace tools
