// Condensing the walk's counters into the run's status and its one summary line.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "updateengine.h"

namespace {

// One row of the table: the counters to condense, with the exact text and the status they must
// give.
struct CondenseCase {
    const char* name;
    UpdateCounters counters;  // examined, updated, failed, not needed, no entry, reboot
    const char* out;
    SD_INT32 status;
};

// With failures, the total leaves out adapters that needed nothing: SomeFailed examines 3 and
// prints 1 out of 2. Without failures they count, so UpdatedAndCurrent also prints 1 out of 2. A
// reboot turns status 0 into 201 without a line of its own, but after a failure or a missing entry
// it adds the line and leaves the status at 2 or 3.
const CondenseCase kCondense[] = {
    {"NoneExamined", {0, 0, 0, 0, 0, 0},
     "Warning: This package is not compatible with current adapters in the system.\n", 6},
    {"AllCurrent", {2, 0, 0, 2, 0, 0}, "Info: Adapters already have latest firmware version.\n", 1},
    {"AllFailed", {2, 0, 2, 0, 0, 0}, "Warning: Unable to update all HBAs (0 out of 2)!\n", 2},
    {"AllFailedAfterARebootWrite", {1, 0, 1, 0, 0, 1},
     "Warning: Unable to update all HBAs (0 out of 1)!\nInfo: A reboot is required for the updated HBA(s).\n", 2},
    {"AllUpdated", {2, 2, 0, 0, 0, 0}, "Info: Updates completed successfully (2 out of 2).\n", 0},
    {"AllUpdatedReboot", {2, 2, 0, 0, 0, 1}, "Info: Updates completed successfully (2 out of 2).\n", 201},
    {"SomeFailed", {3, 1, 1, 1, 0, 0}, "Warning: Unable to update some HBAs (1 out of 2)!\n", 3},
    {"SomeFailedReboot", {2, 1, 1, 0, 0, 1},
     "Warning: Unable to update some HBAs (1 out of 2)!\nInfo: A reboot is required for the updated HBA(s).\n", 3},
    {"UpdatedAndCurrent", {2, 1, 0, 1, 0, 1}, "Info: Updates completed successfully (1 out of 2).\n", 201},
    {"NoEntry", {2, 0, 0, 0, 2, 0}, "", 3},
    {"UpdatedAndNoEntryReboot", {2, 1, 0, 0, 1, 1}, "Info: A reboot is required for the updated HBA(s).\n", 3},
};

class Condense : public ::testing::TestWithParam<CondenseCase> {};

TEST_P(Condense, MessageAndStatus)
{
    const CondenseCase& c = GetParam();
    Console console;
    // Capture passes on the lambda's result and fills the console, so the text can be compared
    // only afterwards.
    EXPECT_EQ(Capture(&console, [&] { return CondenseUpdateCounters(&c.counters); }), c.status);
    EXPECT_EQ(console.out, c.out);
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Counters, Condense, ::testing::ValuesIn(kCondense),
                         [](const ::testing::TestParamInfo<CondenseCase>& info) { return info.param.name; });

}  // namespace
