#pragma once
// Child processes: started from an argument vector, never through a shell
// (a caller whose job is to run a shell command passes "/bin/sh", "-c", ...).
//
// Three ways to run one:
// - `run(command, options)`: blocking. Feeds `options.input` to stdin while it
//   reads stdout and stderr to their end (all through one poll loop, so large
//   data in both directions never deadlocks), waits for the exit and returns
//   status and output. Optional timeout. Call it on a worker thread
//   (`SerialQueue`, `globalQueue`), never on the main thread.
// - `Process::launch(loop, command, handlers)`: a running child whose output
//   and exit are delivered on a `MainLoop`, and whose stdin can be written
//   while it runs (a helper that reads commands line by line).
// - `startDetached(command)`: fire and forget; the child is reaped in the
//   background (one thread reaps every such child, however many run), so it
//   never lingers as a zombie, and it runs in its own session, so it
//   outlives the application.
//
// Guarantees common to all three:
// - A launch failure (missing executable, not executable, working folder that
//   cannot be entered, no resources) is reported as `launched == false` / a
//   null process with an error text, never as an exit status. The child
//   reports the failing step and errno over a close-on-exec pipe.
// - The child gets exactly the descriptors 0, 1 and 2 the command asks for;
//   every other descriptor of the application is closed across exec. Signal
//   dispositions and the signal mask are reset to their defaults in the child
//   (so a child that writes to a closed pipe dies of SIGPIPE as it expects).
// - Each child leads a new process group; `terminate()`, `kill()` and the
//   timeout signal the whole group, so a shell's own children go too.
// - A child of `run` or `launch` gets SIGKILL when the thread that started
//   it ends (PR_SET_PDEATHSIG), so none outlives an application that died
//   without ending it. `run` blocks its thread and `launch` runs on the main
//   thread, so that is the application's end.
// - At the application's exit (`exit`, or a return from `main`) every group
//   a child of `run` or `launch` leads gets SIGKILL, and so does each such
//   group a child left members in when it went: a background job, or the
//   children of a child killed alone, end with the application. A
//   descendant that started a session of its own is out of reach.
// - SIGPIPE never kills the application: every entry point here first calls
//   `ignoreSigpipe()`, which sets SIGPIPE to "ignore" for the whole process
//   (once). Writes to a pipe whose reader is gone then fail with EPIPE. The
//   application calls it at start as well, for its sockets.
// - The executable path is used as given: there is no PATH search.
// - Exits are noticed through a process descriptor (pidfd, Linux 5.3+), so
//   no SIGCHLD handler is installed and other children are left alone.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/MainLoop.h"

namespace rt {

// Sets SIGPIPE to be ignored process-wide. Idempotent and thread-safe.
void ignoreSigpipe();

enum class Stdio {
    inherit,  // the application's own descriptor
    null,     // /dev/null
    pipe,     // a pipe to the application
};

struct Command {
    std::string executable;              // path; not searched in PATH
    std::vector<std::string> arguments;  // argv[1...]; argv[0] is `executable`
    // The whole environment; when absent the application's own is used.
    std::optional<std::map<std::string, std::string>> environment;
    // Applied on top of that: a value sets or replaces, nullopt removes.
    std::map<std::string, std::optional<std::string>> environmentChanges;
    std::string workingDirectory;  // empty: the application's own
    Stdio stdinMode = Stdio::null;
    Stdio stdoutMode = Stdio::pipe;
    Stdio stderrMode = Stdio::pipe;
};

// How a child ended.
struct ExitStatus {
    int code = -1;   // exit code when it exited; -1 when a signal ended it
    int signal = 0;  // the signal that ended it; 0 when it exited
    bool exited() const { return signal == 0; }
    bool success() const { return signal == 0 && code == 0; }
};

struct RunOptions {
    // Written to stdin, which is then closed. Forces stdin to a pipe; when
    // absent and the command asks for a stdin pipe, the child reads EOF at
    // once. A child that stops reading early does not fail the run.
    std::optional<std::string> input;
    // After this much real time the group receives SIGTERM, and SIGKILL
    // `killGrace` later if it is still there; then the call returns.
    std::optional<Duration> timeout;
    Duration killGrace = std::chrono::seconds(2);
};

struct RunResult {
    bool launched = false;
    std::string error;  // why the launch failed (when !launched)
    int launchErrno = 0;
    ExitStatus status;
    bool timedOut = false;
    std::string out;  // stdout, when it was a pipe
    std::string err;  // stderr, when it was a pipe
};

// Blocks until the child has exited and its piped outputs reached their end.
// Not for the main thread. A descendant that keeps an output pipe open
// after the child exited holds the call until it closes it, or until the
// timeout: with one, the call returns at the latest `timeout + killGrace`
// after the start (plus the moment a killed child takes to end), keeping the
// output read so far, even when a descendant in another session still holds
// the pipes. Exits are noticed without a process descriptor too.
RunResult run(const Command& command, const RunOptions& options = {});

struct DetachedResult {
    bool launched = false;
    pid_t pid = -1;
    std::string error;
};

// Starts the child in a new session and returns at once; the one background
// reaper reaps it. Pipes make no sense here: `Stdio::pipe` is treated as null.
DetachedResult startDetached(const Command& command);

// A child whose output and exit are delivered on a main loop.
//
// Guarantees:
// - Every handler runs on the loop's thread, from the loop (through
//   `MainLoop::watch`), never inside `launch`. `launch` is main-thread only.
// - Chunks of one stream arrive in order; stdout and stderr are not ordered
//   against each other. Chunks are never empty. A piped stream without a
//   handler is still drained (and discarded), so the child never blocks.
// - `onExit` runs exactly once and last: after the child has exited, its
//   piped outputs have reached their end and it has been reaped. A
//   descendant that keeps an output pipe open delays it; `terminate()` /
//   `kill()` reach descendants in the child's process group.
// - Any handler may destroy the Process; nothing runs after that.
// - Destroying a Process whose child still runs sends SIGKILL to its group;
//   the child is reaped in the background and no handler runs any more.
class Process {
public:
    struct Handlers {
        std::function<void(std::string_view)> onStdout;
        std::function<void(std::string_view)> onStderr;
        std::function<void(ExitStatus)> onExit;
    };

    // Null on a launch failure, with the reason in `*error`; no handler runs.
    static std::unique_ptr<Process> launch(MainLoop& loop, const Command& command,
                                           Handlers handlers, std::string* error = nullptr);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Writes all of `data` to the child's stdin pipe, blocking while the pipe
    // is full (as a file handle's write does: keep main-thread writes small).
    // Returns false, without a signal, when stdin is not a pipe, was closed,
    // or the child no longer reads it.
    bool write(std::string_view data);
    // Closes the stdin pipe so the child reads its end.
    void closeStdin();

    // SIGTERM / SIGKILL to the child's process group; no-op once it exited.
    void terminate();
    void kill();

    pid_t pid() const;
    // True until the loop has seen the child exit (output may still follow).
    bool isRunning() const;

private:
    struct Impl;
    explicit Process(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace rt
