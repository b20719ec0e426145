#pragma once
// Checked thread rules. Most classes here may be used from the main thread
// only, as their contracts say; a call from another thread races with the
// loop and corrupts state far from where it was made. At the entry points of
// the main-thread classes that matter most (the loop's timers and watches,
// the island controller, the host windows, the bus, the sound server, the
// monitors that workers answer) such a call stops the process at once,
// naming the function, in debug and sanitizer builds. Other builds compile
// the checks out: the expression is not even evaluated.
//
// - `VELKA_MAIN_THREAD(loop)`: the caller is on the thread that runs `loop`
//   (an `rt::MainLoop`, which records the thread that made it).
// - `VELKA_CHECK_THREAD(onOwner)`: the same for any owner that can say
//   whether the calling thread is its own.
// - `kThreadChecks` tells code and tests whether the checks are built in.

#if !defined(VELKA_THREAD_CHECKS)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELKA_THREAD_CHECKS 1
#endif
#endif
#if !defined(VELKA_THREAD_CHECKS) && \
    (!defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define VELKA_THREAD_CHECKS 1
#endif
#endif

namespace rt {

#if defined(VELKA_THREAD_CHECKS) && VELKA_THREAD_CHECKS
inline constexpr bool kThreadChecks = true;
#else
inline constexpr bool kThreadChecks = false;
#endif

// Writes which function was called off its owner's thread, and where, to
// standard error and aborts.
[[noreturn]] void threadRuleBroken(const char* function, const char* file, int line);

}  // namespace rt

#if defined(VELKA_THREAD_CHECKS) && VELKA_THREAD_CHECKS
#define VELKA_CHECK_THREAD(onOwner) \
    ((onOwner) ? static_cast<void>(0) : ::rt::threadRuleBroken(__func__, __FILE__, __LINE__))
#else
// Unevaluated, but still compiled: a check cannot rot in the builds that
// leave it out.
#define VELKA_CHECK_THREAD(onOwner) static_cast<void>(sizeof(!(onOwner)))
#endif

#define VELKA_MAIN_THREAD(loop) VELKA_CHECK_THREAD((loop).isLoopThread())
