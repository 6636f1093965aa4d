#pragma once

// What a harness checks besides the sanitizers: a broken invariant aborts, so that libFuzzer
// keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace zalvo::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace zalvo::fuzz

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::zalvo::fuzz::fail(#condition);                                                       \
    } while (0)
