#include "agents/AgentHook.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "agents/AgentBridge.h"
#include "platform/XdgFolders.h"

extern char** environ;

namespace agents {

namespace {

std::string readAll(int fd) {
    std::string data;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    return data;
}

void writeFd(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;  // the agent stopped listening: nothing more to do
    }
}

bool isInternalRun() {
    const char* internal = std::getenv("VELKA_NOTCH_INTERNAL");
    return internal && std::strcmp(internal, "1") == 0;
}

// The hook runs before the application's services exist, so it reads the
// folders of the session itself, exactly as the application's do. It only
// names the socket's place: making folders is the application's business,
// and a hook that runs while no application does must leave none behind.
std::string hookSocketPath() {
    platform::XdgFolders folders;
    return AgentBridge::socketPath(folders.dataHome());
}

[[noreturn]] void exitWith(int code) {
    // Nothing of the application was set up, so there is nothing to tear
    // down; the output went out with write(2) and is not buffered.
    std::_Exit(code);
}

}  // namespace

Json AgentHook::event(std::string_view input) {
    // Input that is not a JSON object is still forwarded, as an empty event.
    if (auto parsed = parseJson(input); parsed && parsed->is_object()) return std::move(*parsed);
    return Json::object();
}

std::optional<std::string> AgentHook::request(const std::string& kind, const char* host,
                                              const char* term, const Json& event,
                                              bool attended) {
    Json envelope = {
        {"agent", kind},
        {"host", host ? host : ""},
        {"term", term ? term : ""},
        {"event", event},
    };
    if (!attended) envelope["attended"] = false;
    return dumpCompact(envelope);
}

bool AgentHook::attended(const char* sessionAttended, const char* entryPoint) {
    if (sessionAttended && *sessionAttended) return std::strcmp(sessionAttended, "0") != 0;
    return !(entryPoint && std::string_view(entryPoint).starts_with("sdk"));
}

double AgentHook::timeout(const Json& event, bool attended) {
    if (event.is_object()) {
        auto it = event.find("hook_event_name");
        if (it != event.end() && it->is_string()) {
            // 10 s under the limits registered with the agent, so the hook
            // answers before the agent gives up on it.
            if (*it == "PermissionRequest") return 590;
            // A scripted run waits for its Stop hook, and nobody is there to
            // send a follow-up: the application answers it at once.
            if (*it == "Stop") return attended ? 3590 : 5;
        }
    }
    return 5;
}

AgentHook::Output AgentHook::output(const std::optional<std::string>& reply) {
    if (!reply || reply->empty() || *reply == "{}") return {};
    if (auto parsed = parseJson(*reply); parsed && parsed->is_object()) {
        auto it = parsed->find("followUp");
        if (it != parsed->end() && it->is_string()) {
            return {"", std::string(followUpPrefix) + it->get<std::string>(), 2};
        }
    }
    return {*reply, "", 0};
}

int AgentHook::execute(const std::vector<std::string>& arguments, size_t index,
                       const std::string& socketPath) {
    if (isInternalRun()) return 0;
    std::string kind = index + 1 < arguments.size() ? arguments[index + 1] : "claude";
    if (kind == "statusline") return StatusLineHook::execute(arguments, index, socketPath);

    std::string input;
    if (kind == "codex" && index + 2 < arguments.size())
        input = arguments.back();
    else
        input = readAll(STDIN_FILENO);

    Json hookEvent = event(input);
    const bool present =
        attended(std::getenv("CLAUDE_CODE_SESSION_ATTENDED"), std::getenv("CLAUDE_CODE_ENTRYPOINT"));
    auto envelope = request(kind, std::getenv("__CFBundleIdentifier"), std::getenv("TERM_PROGRAM"),
                            hookEvent, present);
    if (!envelope) return 0;

    // The agent runs each hook in a session of its own, so a killed agent
    // leaves the hook running: its end of our output closing is the sign to
    // stop waiting, and the island drops the request when we go.
    auto reply = AgentBridge::exchange(*envelope, socketPath, timeout(hookEvent, present),
                                       std::nullopt, STDOUT_FILENO);
    Output result = output(reply);
    writeFd(STDOUT_FILENO, result.out);
    writeFd(STDERR_FILENO, result.err);
    return result.exitCode;
}

void AgentHook::run(const std::vector<std::string>& arguments, size_t index) {
    if (isInternalRun()) exitWith(0);
    // An agent that stops reading our output must not turn into a signal
    // death; the status-line shell gets the default back (see below).
    ::signal(SIGPIPE, SIG_IGN);
    exitWith(execute(arguments, index, hookSocketPath()));
}

std::optional<std::string> StatusLineHook::request(std::string_view input) {
    auto parsed = parseJson(input);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("rate_limits");
    if (it == parsed->end() || !it->is_object()) return std::nullopt;
    Json envelope = {
        {"agent", "claude"},
        {"event", {{"hook_event_name", "StatusLine"}, {"rate_limits", *it}}},
    };
    return dumpCompact(envelope);
}

int StatusLineHook::execute(const std::vector<std::string>& arguments, size_t index,
                            const std::string& socketPath) {
    if (isInternalRun()) return 0;
    std::string input = readAll(STDIN_FILENO);
    if (auto envelope = request(input)) (void)AgentBridge::exchange(*envelope, socketPath, 1);

    if (index + 2 >= arguments.size() || arguments[index + 2].empty()) return 0;
    const std::string& command = arguments[index + 2];

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The hook ignores SIGPIPE; the user's command must not inherit that.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::string shell = "/bin/sh", dashC = "-c", cmd = command;
    char* argv[] = {shell.data(), dashC.data(), cmd.data(), nullptr};
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return 1;
    }
    // A command that does not read its input makes this write fail with
    // EPIPE once it has exited; that is no error.
    writeFd(pipeFds[1], input);
    ::close(pipeFds[1]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

void StatusLineHook::run(const std::vector<std::string>& arguments, size_t index) {
    if (isInternalRun()) exitWith(0);
    ::signal(SIGPIPE, SIG_IGN);
    exitWith(execute(arguments, index, hookSocketPath()));
}

int agentHookIndex(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--agent-hook") == 0) return i;
    }
    return -1;
}

void runAgentHook(int argc, char** argv, int index) {
    std::vector<std::string> arguments(argv, argv + argc);
    AgentHook::run(arguments, static_cast<size_t>(index));
}

}  // namespace agents
