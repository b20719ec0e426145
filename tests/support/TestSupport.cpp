/*
 * Runs a callback in a forked child and reduces how it ended to one number.
 */
#include "support/TestEnv.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

int inChild(const std::function<int()>& body, bool unprivileged) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group changes first, as giving up root also gives up the right to change it.
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace testsupport
