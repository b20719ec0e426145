#include "native/process.h"

#include <dlfcn.h>

#include <atomic>

namespace native {

pid_t responsiblePid(pid_t pid, ResponsibilityFunction function) {
    if (!function) return pid;
    const pid_t answer = function(pid);
    return answer > 0 ? answer : pid;
}

namespace {

// The looked-up address is published with release order before the flag,
// and read after the flag with acquire order; threads that race on the
// first call each look it up and store the same answer.
std::atomic<ResponsibilityFunction> looked{nullptr};
std::atomic<bool> lookedUp{false};

ResponsibilityFunction responsibilityFunction() {
    if (lookedUp.load(std::memory_order_acquire)) return looked.load(std::memory_order_relaxed);
    void* symbol = ::dlsym(RTLD_DEFAULT, "responsibility_get_pid_responsible_for_pid");
    auto fn = reinterpret_cast<ResponsibilityFunction>(symbol);
    looked.store(fn, std::memory_order_relaxed);
    lookedUp.store(true, std::memory_order_release);
    return fn;
}

}  // namespace

}  // namespace native

extern "C" pid_t tobrel_responsible_pid(pid_t pid) {
    return native::responsiblePid(pid, native::responsibilityFunction());
}
