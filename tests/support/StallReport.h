#pragma once

#include <VirtualScheduler.h>

#include <gtest/gtest.h>

namespace zalvo::test {

// A virtual wait that nothing could ever end would hang the real program: fail the test that
// ran into it instead of quietly moving on.
inline void reportStallsAsFailures() {
    VirtualScheduler::setStallReporter(
        [](const char* what) { ADD_FAILURE() << "stalled wait: " << what; });
}

} // namespace zalvo::test
