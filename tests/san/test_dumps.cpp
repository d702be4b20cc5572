// Dumps, ELS echo and CT pass-through: buffer sizes, "none" answers, dump copies, trace-route paths.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "byteorder.h"
#include "corememory.h"
#include "device_fixture.h"
#include "devicelist.h"
#include "dumps.h"
#include "san_fake.h"

namespace {

std::string TempPath(const std::string& name)
{
    // The result of mkdir is ignored because the directory normally exists from an earlier test;
    // if it could not be made, the first file opened below it shows the failure.
    mkdir(KESTRA_TEST_TMP, 0755);
    return std::string(KESTRA_TEST_TMP) + "/dump-" + name;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DumpTest : public FakeDeviceTest {};

// One answer of the dump hook and what CoreGetDumpDataSize must make of it. The hook returns
// status and writes reported; result is the expected return value and size is what the caller's
// variable must hold afterwards.
struct SizeCase {
    SD_UINT32 status;
    SD_UINT32 reported;
    SD_INT32 result;
    SD_INT32 size;
};

TEST_F(DumpTest, DumpSizeQueries)
{
    // The caller passes 100 in each case. Success and "too small" both hand back the reported
    // size, "no dump" turns it into -1, and any other driver failure returns -1 and leaves the 100
    // alone.
    const SizeCase cases[] = {
        {0, 4096, 0, 4096},
        {SDERR_BUFFER_TOO_SMALL, 9000, static_cast<SD_INT32>(SDERR_BUFFER_TOO_SMALL), 9000},
        {SDERR_NO_DUMP, 0, static_cast<SD_INT32>(SDERR_NO_DUMP), -1},
        {SDERR_DRIVER_FAILED, 0, -1, 100},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.status);
        SD_UINT32 asked = 0;
        sanfake::hooks().fwDump = [&](SD_UINT8*, SD_UINT32* size) {
            asked = *size;
            *size = c.reported;
            return c.status;
        };
        SD_UINT8 buffer[128];
        SD_INT32 size = 100;
        EXPECT_EQ(CoreGetDumpDataSize(device_, buffer, &size), c.result);
        EXPECT_EQ(asked, 100u);
        EXPECT_EQ(size, c.size);
        // A negative size must reach the library as 0. Cast straight to unsigned, -5 would claim a
        // buffer of 4294967291 bytes.
        size = -5;
        CoreGetDumpDataSize(device_, buffer, &size);
        EXPECT_EQ(asked, 0u);
    }
    // Without a device the two size queries answer differently, so a caller cannot test both for
    // the same error value.
    EXPECT_EQ(CoreGetDumpDataSize(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(CoreGetMpiFwDumpSize(nullptr, nullptr, nullptr), SDERR_CHIP_RESET_IN_PROGRESS);
}

// The dump is fetched in two steps: a first call with 260 bytes learns the size needed, a second
// one gets the data. The file must follow the size reported by the second call, 700, and not the
// 1000 announced by the first.
TEST_F(DumpTest, MpiDumpWritesTheReportedSize)
{
    int calls = 0;
    sanfake::hooks().mpiDump = [&](SD_UINT8* buffer, SD_UINT32* size) {
        // The counter tells the size query from the fetch: call 1 is refused with 1000 as the size
        // needed, later calls fill 700 bytes and succeed.
        if (++calls == 1) {
            EXPECT_EQ(*size, 260u);
            *size = 1000;
            return SDERR_BUFFER_TOO_SMALL;
        }
        memset(buffer, 'm', 700);
        *size = 700;
        return 0u;
    };
    std::string out = TempPath("mpi.bin");
    EXPECT_EQ(CoreGetMpiFwDump(device_, out.c_str()), 0);
    EXPECT_EQ(ReadText(out), std::string(700, 'm'));

    // Both "nothing there" statuses are folded into DUMP_ERR_NO_DUMP, so that a caller can tell
    // them from a real failure, which gives -1.
    const SD_UINT32 none[] = {SDERR_NO_DUMP, SDERR_NO_MPI_DUMP};
    for (SD_UINT32 status : none) {
        sanfake::hooks().mpiDump = [status](SD_UINT8*, SD_UINT32*) { return status; };
        EXPECT_EQ(CoreGetMpiFwDump(device_, out.c_str()), DUMP_ERR_NO_DUMP);
    }
    sanfake::hooks().mpiDump = [](SD_UINT8*, SD_UINT32*) { return SDERR_DRIVER_FAILED; };
    EXPECT_EQ(CoreGetMpiFwDump(device_, out.c_str()), -1);
}

// With SDERR_DUMP_IN_FILE the library puts a path in the buffer instead of dump data. The core
// copies that file to MPI_DUMP_COPY_BASE plus the extension of the reported file and puts the path
// of the copy in the buffer. When the copy cannot be made, the reported path must stay in the
// buffer and the status is the same.
TEST_F(DumpTest, DumpCopyNeverFollowsAPlantedLink)
{
    std::string source = TempPath("library.gz");
    std::ofstream(source) << "compressed dump";
    // The process ID keeps the copy's path apart from that of another test process, since
    // MPI_DUMP_COPY_BASE is the same for both.
    std::string extension = ".sanlink" + std::to_string(getpid());
    std::string copy = std::string(MPI_DUMP_COPY_BASE) + extension;
    std::string victim = TempPath("victim");
    std::ofstream(victim) << "untouched";
    // symlink() fails when the name exists, so a file left by an earlier run has to go first.
    unlink(copy.c_str());
    ASSERT_EQ(symlink(victim.c_str(), copy.c_str()), 0);
    // The reported file must end in the same extension as the copy, because the extension is the
    // part of the copy's name taken from the library's answer.
    std::string reported = TempPath("library") + extension;
    ASSERT_EQ(rename(source.c_str(), reported.c_str()), 0);
    sanfake::hooks().mpiDump = [&](SD_UINT8* buffer, SD_UINT32* size) {
        // The buffer gets the path, while the size is set to 15, the length of the text
        // "compressed dump" inside the file.
        snprintf(reinterpret_cast<char*>(buffer), *size, "%s", reported.c_str());
        *size = 15;
        return SDERR_DUMP_IN_FILE;
    };
    SD_UINT8 buffer[256] = {0};
    SD_INT32 size = sizeof(buffer);
    EXPECT_EQ(CoreGetMpiFwDumpSize(device_, buffer, &size), SDERR_DUMP_IN_FILE);
    EXPECT_EQ(ReadText(victim), "untouched");
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), reported.c_str());
    // With the link gone the same request must succeed in copying, which shows that the link alone
    // stopped it before.
    unlink(copy.c_str());
    // The size is restored because the hook writes 15 through its size pointer and cuts the path
    // to the size it is given.
    size = sizeof(buffer);
    EXPECT_EQ(CoreGetMpiFwDumpSize(device_, buffer, &size), SDERR_DUMP_IN_FILE);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), copy.c_str());
    EXPECT_EQ(ReadText(copy), "compressed dump");
    unlink(copy.c_str());

    sanfake::hooks().mpiDump = [](SD_UINT8* buffer, SD_UINT32*) {
        // What follows the last dot here is "/etc/passwd", which holds slashes and is no plain
        // extension. The path must come back as the library reported it.
        strcpy(reinterpret_cast<char*>(buffer), "/tmp/x./../../etc/passwd");
        return SDERR_DUMP_IN_FILE;
    };
    size = sizeof(buffer);
    CoreGetMpiFwDumpSize(device_, buffer, &size);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/tmp/x./../../etc/passwd");
}

TEST_F(DumpTest, FirmwareDumpTypes)
{
    SD_UINT8 buffer[16];
    // The 0xAA filling makes the zero in the last byte meaningful: the buffer is cleared to its
    // end even though dump type 4 is refused.
    memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(CoreGetFirmwareDumpData(device_, buffer, sizeof(buffer), 4, 0), SDERR_NO_MORE_INSTANCES);
    EXPECT_EQ(buffer[15], 0);
    EXPECT_EQ(CoreGetFirmwareDumpData(device_, nullptr, 16, 0, 0), SDERR_INVALID_PARAMETER);
    sanfake::hooks().mpiDump = [](SD_UINT8*, SD_UINT32*) { return 0u; };
    EXPECT_EQ(CoreGetFirmwareDumpData(device_, buffer, sizeof(buffer), 3, 0), 0u);
    // Type 3 is served by the MPI dump call alone. The count of 1 also shows that the two refused
    // requests above did not get as far as the library.
    EXPECT_EQ(sanfake::count("SDGetMPIFwDump"), 1);
    EXPECT_EQ(sanfake::count("SDGetFwDump"), 0);
}

// A trace-route answer with the given number of paths.
void AnswerPaths(SD_UINT32 paths, SD_UINT16 code, SD_UINT32* requestSize, SD_UINT32* responseSize,
                 SD_UINT16* maxResponse)
{
    // The lambda copies the three pointers, so the variables behind them must live as long as the
    // hook can be called.
    sanfake::hooks().ct = [=](const SD_UINT8* request, SD_UINT32 asked, SD_UINT8* response, SD_UINT32 size) {
        *requestSize = asked;
        *responseSize = size;
        *maxResponse = static_cast<SD_UINT16>(request[10] | request[11] << 8);
        PutBe16(response + 8, code);
        // The path count sits at byte 44 and the entries start at 48. A shorter answer, such as
        // the 20 bytes of a ping, carries just the response code.
        if (size < 48)
            return 0u;
        PutBe32(response + 44, paths);
        // Entries are 36 bytes long and written only when they fit whole. The second one starts at
        // 84, has 2 in its first byte and 101 in the word at 116, which lets a test check both
        // order and offsets.
        for (SD_UINT32 i = 0; i < paths && 48 + 36 * (i + 1) <= size; ++i) {
            response[48 + 36 * i] = static_cast<SD_UINT8>(i + 1);
            PutBe32(response + 48 + 36 * i + 32, 100 + i);
        }
        return 0u;
    };
}

TEST_F(DumpTest, TraceRoutePaths)
{
    const SD_UINT8 destination[8] = {0x20, 0, 0, 0x24, 0xff, 1, 2, 3};
    SD_UINT32 requestSize = 0, responseSize = 0;
    SD_UINT16 maxResponse = 0;
    AnswerPaths(3, 0x8002, &requestSize, &responseSize, &maxResponse);
    CORE_CT_RESP_FTR* result = nullptr;
    ASSERT_EQ(CoreGetCTFabricTraceRoutePath(device_, destination, &result), 0);
    EXPECT_EQ(requestSize, 68u);
    // 1884 bytes are the 48 before the entries plus 51 entries of 36; the maximum in the request
    // header is 4 less.
    EXPECT_EQ(responseSize, 1884u);
    EXPECT_EQ(maxResponse, 1880);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Number_Path_Entries, 3u);
    int seen = 0;
    // The caller owns the result and each path entry. The next pointer is read before the entry is
    // freed, and the result goes last.
    for (CORE_FC_TRACE_ROUTE_PATH* path = result->Paths; path != nullptr; ++seen) {
        EXPECT_EQ(path->PathData.Switch_Name[0], seen + 1);
        EXPECT_EQ(path->PathData.Egress_Physical_Port_Number, 100u + seen);
        CORE_FC_TRACE_ROUTE_PATH* next = path->pNextPath;
        CoreFree(path);
        path = next;
    }
    EXPECT_EQ(seen, 3);
    CoreFree(result);

    // 51 entries would still fit in the 1884 bytes, so that case is refused for its count. The
    // second has no paths, and the third has good paths under a code other than 0x8002.
    const struct {
        SD_UINT32 paths;
        SD_UINT16 code;
    } refused[] = {{51, 0x8002}, {0, 0x8002}, {2, 0x8001}};
    for (const auto& c : refused) {
        AnswerPaths(c.paths, c.code, &requestSize, &responseSize, &maxResponse);
        // A non-null dummy proves that the function itself sets the pointer to null when it fails.
        result = reinterpret_cast<CORE_CT_RESP_FTR*>(1);
        EXPECT_EQ(CoreGetCTFabricTraceRoutePath(device_, destination, &result), -1);
        EXPECT_EQ(result, nullptr);
    }
}

TEST_F(DumpTest, PingAndEcho)
{
    const SD_UINT8 destination[8] = {0x20, 0, 0, 0x24, 0xff, 1, 2, 3};
    SD_UINT32 requestSize = 0, responseSize = 0;
    SD_UINT16 maxResponse = 0;
    AnswerPaths(0, 0x8001, &requestSize, &responseSize, &maxResponse);
    // The ping succeeds although the answer carries 0x8001, the code that makes a trace route
    // fail: getting an answer is enough.
    EXPECT_EQ(CoreSendCTPassThruFCPing(device_, destination), 0);
    EXPECT_EQ(requestSize, 36u);
    EXPECT_EQ(responseSize, 20u);
    EXPECT_EQ(maxResponse, 15);

    SD_UINT32 command = 0;
    sanfake::hooks().els = [&](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32* size,
                               SD_UINT32 els) {
        command = els;
        *size = 4;
        return 0u;
    };
    DESTINATIONADDRESS address{};
    SD_UINT8 request[12] = {1, 2, 3};
    SD_UINT8 response[12];
    SD_UINT32 size = sizeof(response);
    EXPECT_EQ(CoreSendElsEcho(0, 0, &address, request, sizeof(request), response, &size), 0u);
    EXPECT_EQ(command, 0x10u);
    // An echo without a payload returns 0 but sends nothing, so the count below stays at 1.
    EXPECT_EQ(CoreSendElsEcho(0, 0, &address, nullptr, 0, response, &size), 0u);
    EXPECT_EQ(sanfake::count("SDSendElsPassThru"), 1);
}

}  // namespace
