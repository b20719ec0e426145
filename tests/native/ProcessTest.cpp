/*
 * Checks that looking up the process responsible for another gives back the same process when
 * there is no lookup function or its answer is 0 or -1.
 */
#include "native/process.h"

#include <gtest/gtest.h>

namespace {

// Processes 10 and 11 get unusable answers and must come back as themselves, while 777 must be
// passed on.
pid_t answers(pid_t pid) {
    if (pid == 10) return 0;
    if (pid == 11) return -1;
    return 777;
}

TEST(ResponsiblePid, FallsBackToTheGivenProcess) {
    // This system has no responsibility function.
    EXPECT_EQ(tobrel_responsible_pid(1234), 1234);
    EXPECT_EQ(tobrel_responsible_pid(1234), 1234);

    EXPECT_EQ(native::responsiblePid(1234, nullptr), 1234);
    EXPECT_EQ(native::responsiblePid(10, answers), 10);
    EXPECT_EQ(native::responsiblePid(11, answers), 11);
    EXPECT_EQ(native::responsiblePid(12, answers), 777);
}

}  // namespace
