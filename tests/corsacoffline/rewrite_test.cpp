// The image-status records the offline flow writes so that image set 1 runs after the update.
#include <gtest/gtest.h>

#include <string>

#include "corsacflow.h"
#include "corsacimageset.h"

namespace {

constexpr SD_UINT8 U = CORSAC_IMAGE_STATUS_UNKNOWN;

struct RewriteCase {
    const char *name;
    SD_UINT8 primaryMask;
    SD_UINT16 primaryGeneration;
    SD_UINT8 secondaryMask;
    SD_UINT16 secondaryGeneration;
    SD_INT32 status;
    bool rewrite;
    // Rows with rewrite false hold zeros here, which the test never compares.
    SD_UINT16 primaryAfter, secondaryAfter;  // when rewritten
};

// When set 2 runs, the primary takes its generation and the secondary drops one below: an active 9
// gives 9 and 8 even against an inactive primary at 12. Equal generations need one more, so 3 and
// 3 give 4 and 3. Generation 0 has nothing below it and gives 1 and 0, as do a tie at 0xFFFE and a
// primary at 0xFFFF.
const RewriteCase kRewrites[] = {
    {"SetOneRunsAlready", 1, 4, 0, 9, 0, false, 0, 0},
    {"SetTwoRuns", 0, 1, 1, 6, 0, true, 6, 5},
    {"SetTwoRunsWithAnOlderGeneration", 0, 12, 1, 9, 0, true, 9, 8},
    {"BothActiveSecondaryNewer", 1, 3, 1, 7, 0, true, 7, 6},
    {"BothActiveTie", 1, 3, 1, 3, 0, true, 4, 3},
    {"BothInactiveTie", 0, 3, 0, 3, 0, true, 4, 3},
    {"BothActivePrimaryNewer", 1, 8, 1, 2, 0, true, 8, 2},
    {"TieBelowFFFFWrapsToOneAndZero", 1, 0xFFFE, 1, 0xFFFE, 0, true, 1, 0},
    {"PrimaryFFFFWrapsToOneAndZero", 1, 0xFFFF, 1, 2, 0, true, 1, 0},
    {"TieAtFFFFDoesNotLeaveThePrimaryOlder", 0, 0xFFFF, 0, 0xFFFF, 0, true, 1, 0},
    {"SetTwoAtGenerationZero", 0, 0, 1, 0, 0, true, 1, 0},
    {"InvalidSecondaryRunsSetOne", 0, 5, U, 0, 0, false, 0, 0},
    {"InvalidPrimaryOfARunningSetTwo", U, 0, 1, 6, 0, true, 6, 5},
    {"InvalidPrimaryOfAnInactiveSecondary", U, 0, 0, 4, 0, true, 4, 3},
    {"InvalidPrimaryOfAFreshSecondary", U, 0, 0, 0, 0, true, 1, 0},
    {"NeitherValidIsRefused", U, 0, U, 0, CORSAC_ACTIVE_SET_UNKNOWN, false, 0, 0},
};

// googletest prints a failing parameter through this; otherwise it would show raw bytes.
void PrintTo(const RewriteCase &c, std::ostream *out) { *out << c.name; }

class OfflineRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(OfflineRewrite, MakesSetOneTheNewerActiveSet)
{
    const RewriteCase &c = GetParam();
    // Starts with values no row expects, so the call has to clear the flag itself, also when it
    // refuses, and generations it leaves unset are noticed.
    CorsacOfflineRewrite rewrite = {true, 0xAAAA, 0xAAAA};
    EXPECT_EQ(CorsacOfflineRecordRewrite(c.primaryMask, c.primaryGeneration, c.secondaryMask, c.secondaryGeneration,
                                         &rewrite),
              c.status);
    EXPECT_EQ(rewrite.rewrite, c.rewrite);
    if (c.rewrite) {
        EXPECT_EQ(rewrite.uPrimaryGeneration, c.primaryAfter);
        EXPECT_EQ(rewrite.uSecondaryGeneration, c.secondaryAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineRewrite, testing::ValuesIn(kRewrites),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
