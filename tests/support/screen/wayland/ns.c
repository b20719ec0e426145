// velka_wl_ns: the two halves of a test desktop's namespace.
//   velka_wl_ns reap
//       The namespace's first process once its mounts are made: it only reaps
//       orphans, so that daemons that double-fork leave no zombies. When it
//       dies the kernel ends every process of the namespace.
//   velka_wl_ns enter PID UID PROGRAM ARGS...
//       Runs PROGRAM in the mount, network and process namespaces of PID, as
//       the unprivileged UID (group UID, no supplementary groups), in its own
//       process group, with the caller's environment. This process stays as
//       its parent: signals to it go to the program's group, it exits as the
//       program did, and the program is killed when this process dies (and
//       this one when its own parent does), so nothing outlives the test.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static _Noreturn void reap(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, NULL);
    for (;;) {
        while (waitpid(-1, NULL, WNOHANG) > 0) {
        }
        int sig = 0;
        sigwait(&set, &sig);
    }
}

static pid_t child;

static void forward(int sig) {
    if (child > 0) kill(-child, sig);
}

static int join(const char* pid, const char* kind, int type) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%s/ns/%s", pid, kind);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, type) != 0) {
        fprintf(stderr, "velka_wl_ns: %s: %s\n", path, strerror(errno));
        return -1;
    }
    close(fd);
    return 0;
}

static int enter(char** argv) {
    const char* pid = argv[0];
    char* end = NULL;
    long uid = strtol(argv[1], &end, 10);
    if (*end || uid <= 0) {
        fprintf(stderr, "velka_wl_ns: bad user %s\n", argv[1]);
        return 125;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (join(pid, "net", CLONE_NEWNET) || join(pid, "pid", CLONE_NEWPID) || join(pid, "mnt", CLONE_NEWNS))
        return 125;
    child = fork();
    if (child < 0) return 125;
    if (child == 0) {
        setpgid(0, 0);
        if (setgroups(0, NULL) || setgid((gid_t)uid) || setuid((uid_t)uid)) {
            fprintf(stderr, "velka_wl_ns: cannot become %ld: %s\n", uid, strerror(errno));
            _exit(125);
        }
        // A change of user clears the death signal: set it as the new user.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent lives outside the namespace (0 here); an orphan would
        // have the namespace's first process (1) as its parent.
        if (getppid() != 0) _exit(125);
        const char* home = getenv("HOME");
        if (!home || chdir(home) != 0) chdir("/");
        execvp(argv[2], argv + 2);
        fprintf(stderr, "velka_wl_ns: %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    setpgid(child, child);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = forward;
    for (int s = 1; s < NSIG; ++s)
        if (s == SIGTERM || s == SIGINT || s == SIGHUP || s == SIGQUIT || s == SIGUSR1 || s == SIGUSR2) sigaction(s, &sa, NULL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // What is left of its group goes with it.
    kill(-child, SIGKILL);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        prctl(PR_SET_DUMPABLE, 0);
        raise(WTERMSIG(status));
    }
    return 125;
}

int main(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[1], "reap")) reap();
    if (argc >= 5 && !strcmp(argv[1], "enter")) return enter(argv + 2);
    fprintf(stderr, "usage: velka_wl_ns reap | enter PID UID PROGRAM [ARGS...]\n");
    return 2;
}
