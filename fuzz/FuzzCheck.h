#pragma once
// What a fuzz target holds for every input: a property that fails ends the
// run, so the fuzzer keeps the input that broke it.
#include <cstdlib>

namespace fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace fuzz
