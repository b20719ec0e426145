#include "rt/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

namespace rt {

void threadRuleBroken(const char* function, const char* file, int line) {
    // Plain stdio: the log may itself be owned by the thread that was wronged.
    std::fprintf(stderr, "thread rule broken: %s (%s:%d) was called off its owner's thread\n", function,
                 file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace rt
