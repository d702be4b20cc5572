// Key schedule edge cases, block placement and the ECB buffer routines.
#include <gtest/gtest.h>

#include <memory>

#include "blowfish_test_util.h"

namespace {

// Output buffers start filled with this value, so comparing the bytes around or after the written
// range with it shows that a routine left them alone.
const SD_UINT8 kSentinel = 0xA5;

using BufferFn = int (*)(const BLOWFISH_CTX *, SD_UINT8 *, const SD_UINT8 *, SD_UINT32);
using BlockFn = void (*)(const BLOWFISH_CTX *, SD_UINT8 *, SD_UINT32, const SD_UINT8 *, SD_UINT32);

// Pairs the buffer routine with the block routine of the same direction. A test can then work out
// the expected buffer result block by block and run the same body for both directions; the name
// goes into the failure trace.
struct Direction {
    const char *name;
    BufferFn buffer;
    BlockFn block;
};

const Direction kDirections[] = {
    {"encipher", BlowfishEncryptBuffer, BlowfishEncryptBlock},
    {"decipher", BlowfishDecryptBuffer, BlowfishDecryptBlock},
};

// Any fixed key would do here, because the tests using it compare routines with one another and
// not with known ciphertext.
BLOWFISH_CTX TestContext()
{
    return ContextFor(FromText("a 34-character key for the tests.."));
}

// A key held in a heap block of exactly its own size, so reads past it are caught.
struct ExactKey {
    std::unique_ptr<SD_UINT8[]> bytes;
    explicit ExactKey(const Bytes &key) : bytes(new SD_UINT8[key.size()])
    {
        std::copy(key.begin(), key.end(), bytes.get());
    }
};

// Blowfish has 18 subkeys of 4 bytes, so the key mixing takes 18 * 4 = 72 key bytes and a longer
// key has no further effect.
TEST(BlowfishKeySchedule, UsesOnlyTheFirst72KeyBytes)
{
    const Bytes key = Pattern(100);
    const Bytes first72(key.begin(), key.begin() + 72);
    Bytes changedTail = key;
    // Index 72 is the first ignored byte and 99 the last byte of the key, which covers both ends
    // of the tail.
    changedTail[72] ^= 0xFF;
    changedTail[99] ^= 0xFF;
    Bytes changedInside = key;
    // Index 71 is the last byte that counts. Without this case a schedule that stopped earlier,
    // say after 64 bytes, would pass too.
    changedInside[71] ^= 0xFF;

    EXPECT_TRUE(SameContext(ContextFor(key), ContextFor(first72)));
    EXPECT_TRUE(SameContext(ContextFor(key), ContextFor(changedTail)));
    EXPECT_FALSE(SameContext(ContextFor(key), ContextFor(changedInside)));
}

TEST(BlowfishKeySchedule, ShortKeysRepeatCyclically)
{
    // Each repeated text is the short key written out to 72 bytes. Ten does not divide 72, so the
    // third one ends in "01" after seven full rounds.
    struct Case {
        const char *shortKey;
        const char *repeated;
    } const cases[] = {
        {"K", "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK"},
        {"abc", "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc"},
        {"0123456789", "012345678901234567890123456789012345678901234567890123456789012345678901"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shortKey);
        const Bytes shortKey = FromText(c.shortKey);
        // With no spare byte behind the key, a wrap that comes one step late reads outside the
        // heap block.
        ExactKey exact(shortKey);
        BLOWFISH_CTX fromShort;
        BlowfishInit(&fromShort, exact.bytes.get(), static_cast<SD_INT16>(shortKey.size()));
        EXPECT_TRUE(SameContext(fromShort, ContextFor(FromText(c.repeated))));
    }
}

// The key block holds a single byte, so a routine that trusted the length or read one byte further
// would leave it. -32768 is included because its negation does not fit in 16 bits.
TEST(BlowfishKeySchedule, LengthZeroOrBelowRepeatsTheFirstByte)
{
    const Bytes oneByte = {0x5C};
    const BLOWFISH_CTX expected = ContextFor(oneByte);
    for (SD_INT16 keyLen : {SD_INT16(0), SD_INT16(-1), SD_INT16(-32768)}) {
        SCOPED_TRACE(keyLen);
        ExactKey exact(oneByte);
        BLOWFISH_CTX ctx;
        BlowfishInit(&ctx, exact.bytes.get(), keyLen);
        EXPECT_TRUE(SameContext(ctx, expected));
    }
}

// The key is mixed into the P and S tables, so an init that did not reload their starting values
// would carry the first key over into the second schedule.
TEST(BlowfishKeySchedule, ReinitialisingReplacesTheSchedule)
{
    const Bytes second = FromText("second key");
    BLOWFISH_CTX ctx = ContextFor(FromText("first key"));
    BlowfishInit(&ctx, second.data(), static_cast<SD_INT16>(second.size()));
    EXPECT_TRUE(SameContext(ctx, ContextFor(second)));
}

TEST(BlowfishBlock, ReadsAtOffsetAndWritesOnlyAtPosition)
{
    const BLOWFISH_CTX ctx = TestContext();
    const Bytes in = Pattern(32);
    // The same block is first processed at position 0, so the comparison below tests placement
    // alone and not the cipher.
    const Bytes block(in.begin() + 5, in.begin() + 13);
    for (const Direction &d : kDirections) {
        SCOPED_TRACE(d.name);
        Bytes expected(8);
        d.block(&ctx, expected.data(), 0, block.data(), 0);

        Bytes out(32, kSentinel);
        // Neither 19 nor 5 is a multiple of 4, so both positions are unaligned for 32-bit access.
        // The output covers bytes 19 to 26, leaving 19 guard bytes before it and 5 after.
        d.block(&ctx, out.data(), 19, in.data(), 5);
        EXPECT_EQ(Bytes(out.begin() + 19, out.begin() + 27), expected);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 19), Bytes(19, kSentinel));
        EXPECT_EQ(Bytes(out.begin() + 27, out.end()), Bytes(5, kSentinel));
    }
}

TEST(BlowfishBlock, InPlaceAtTheSamePositionRoundTrips)
{
    const BLOWFISH_CTX ctx = TestContext();
    const Bytes original = Pattern(24);
    Bytes buffer = original;
    Bytes separate(8);
    BlowfishEncryptBlock(&ctx, separate.data(), 0, original.data(), 9);

    // Input and output are both bytes 9 to 16, so storing output before the whole block has been
    // read would spoil the result.
    BlowfishEncryptBlock(&ctx, buffer.data(), 9, buffer.data(), 9);
    EXPECT_EQ(Bytes(buffer.begin() + 9, buffer.begin() + 17), separate);
    BlowfishDecryptBlock(&ctx, buffer.data(), 9, buffer.data(), 9);
    // Comparing the whole buffer also shows that the bytes around the block were not touched.
    EXPECT_EQ(buffer, original);
}

// Each whole block goes through the block function; the tail and the result follow the length.
TEST(BlowfishBuffer, ProcessesWholeBlocksAndReturnsTheLow16BitsOfTheCount)
{
    // The result is the whole-block byte count cut to a signed 16-bit value: 40000 gives 40000 -
    // 65536 = -25536, and 65543 is rounded down to 65536, which gives 0. A zero or negative result
    // therefore does not mean that nothing was processed.
    struct Case {
        SD_UINT32 length;
        int result;
    } const cases[] = {
        {0, 0}, {1, 0}, {7, 0}, {8, 8}, {20, 16}, {32767, 32760},
        {32768, -32768}, {40000, -25536}, {65536, 0}, {65543, 0}, {65552, 16},
    };
    const BLOWFISH_CTX ctx = TestContext();
    for (const Direction &d : kDirections) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(d.name) + " length " + std::to_string(c.length));
            const SD_UINT32 whole = c.length / 8 * 8;
            const Bytes in = Pattern(c.length);
            // The tail keeps the sentinel, so the full comparison at the end also checks that a
            // partial block is not written: for length 20, bytes 16 to 19 stay as they are.
            Bytes expected(c.length, kSentinel);
            for (SD_UINT32 pos = 0; pos < whole; pos += 8)
                d.block(&ctx, expected.data(), pos, in.data(), pos);

            Bytes out(c.length, kSentinel);
            EXPECT_EQ(d.buffer(&ctx, out.data(), in.data(), c.length), c.result);
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(BlowfishBuffer, NeverReadsTheTrailingPartialBlock)
{
    const BLOWFISH_CTX ctx = TestContext();
    for (const Direction &d : kDirections) {
        SCOPED_TRACE(d.name);
        const Bytes pattern = Pattern(16);
        // The input block ends after 16 bytes although the length passed is 23, so touching the
        // 7-byte tail would read past the allocation.
        std::unique_ptr<SD_UINT8[]> in(new SD_UINT8[16]);
        std::copy(pattern.begin(), pattern.end(), in.get());
        Bytes out(23, kSentinel);
        EXPECT_EQ(d.buffer(&ctx, out.data(), in.get(), 23), 16);
        EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(7, kSentinel));
    }
}

TEST(BlowfishBuffer, InPlaceMatchesSeparateBuffersAndRoundTrips)
{
    const BLOWFISH_CTX ctx = TestContext();
    // 1037 is 129 whole blocks, or 1032 bytes, and a tail of 5.
    const Bytes original = Pattern(1037);
    Bytes separate(original.size(), kSentinel);
    BlowfishEncryptBuffer(&ctx, separate.data(), original.data(), 1037);

    Bytes buffer = original;
    BlowfishEncryptBuffer(&ctx, buffer.data(), buffer.data(), 1037);
    // The tails are checked apart because they differ: the separate buffer still has the sentinel
    // there, the in-place one the original bytes.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1032), Bytes(separate.begin(), separate.begin() + 1032));
    EXPECT_EQ(Bytes(buffer.begin() + 1032, buffer.end()), Bytes(original.begin() + 1032, original.end()));

    BlowfishDecryptBuffer(&ctx, buffer.data(), buffer.data(), 1037);
    EXPECT_EQ(buffer, original);
}

// In ECB mode a block's result depends on the key and that block alone, with no chaining. The last
// check rules out a routine that merely copies its input.
TEST(BlowfishBuffer, EqualPlainBlocksGiveEqualCipherBlocks)
{
    const BLOWFISH_CTX ctx = TestContext();
    const Bytes in(24, 0x3C);
    Bytes out(24);
    BlowfishEncryptBuffer(&ctx, out.data(), in.data(), 24);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(out.begin() + 8, out.begin() + 16));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(out.begin() + 16, out.end()));
    EXPECT_NE(Bytes(out.begin(), out.begin() + 8), Bytes(in.begin(), in.begin() + 8));
}

} // namespace
