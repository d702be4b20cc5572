// Published Blowfish test vectors through the block and half-block functions.
#include <gtest/gtest.h>

#include "blowfish_test_util.h"

namespace {

// The key is held as bytes because its length varies and some keys are text. The plain and cipher
// texts stay hex strings and are not owned: they point at literals and constant arrays that last
// for the whole program.
struct Vector {
    Bytes key;
    const char *plain;
    const char *cipher;
};

// Eric Young's ECB set: 8-byte keys.
const char *const kEightByteKeySet[][3] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The variable-key set: the first n bytes of one key, n = 1 to 24, on one block.
const char kVariableKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
const char kVariableKeyPlain[] = "FEDCBA9876543210";
// Entry n - 1 belongs to the key made of the first n bytes. The loop that reads this table runs
// over the key's length, so the table needs one entry for each of the 24 key bytes.
const char *const kVariableKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Joins the sets into one list with decoded keys. The first row of the 8-byte table must stay at
// the front with its key, because the buffer test picks its rows by the key of front().
std::vector<Vector> PublishedVectors()
{
    std::vector<Vector> vectors;
    for (const auto &row : kEightByteKeySet)
        vectors.push_back({FromHex(row[0]), row[1], row[2]});
    const Bytes variableKey = FromHex(kVariableKey);
    for (size_t n = 1; n <= variableKey.size(); ++n)
        vectors.push_back({Bytes(variableKey.begin(), variableKey.begin() + n), kVariableKeyPlain,
                           kVariableKeyCiphers[n - 1]});
    // Text keys of 26 and 17 bytes. Neither length is a multiple of 4, so the key starts over in
    // the middle of a subkey word.
    vectors.push_back({FromText("abcdefghijklmnopqrstuvwxyz"), "424C4F5746495348", "324ED0FEF413A203"});
    vectors.push_back({FromText("Who is John Galt?"), "FEDCBA9876543210", "CC91732B8022F684"});
    return vectors;
}

// The first byte becomes the highest: 4E F9 97 45 gives 0x4EF99745 on any host. The casts come
// before the shifts because a plain byte is promoted to int, where a value of 0x80 or more shifted
// by 24 would not fit. The caller must provide four bytes from the given index.
SD_UINT32 BigEndianWord(const Bytes &b, size_t at)
{
    return SD_UINT32(b[at]) << 24 | SD_UINT32(b[at + 1]) << 16 | SD_UINT32(b[at + 2]) << 8 | b[at + 3];
}

// In the variable-key set the plaintext stays the same, so the key length is what tells those
// cases apart in a failure message.
std::string Describe(const Vector &v)
{
    return "key of " + std::to_string(v.key.size()) + " bytes, plain " + v.plain;
}

TEST(BlowfishVectors, BlockFunctionsMatchPublishedVectors)
{
    for (const Vector &v : PublishedVectors()) {
        SCOPED_TRACE(Describe(v));
        const BLOWFISH_CTX ctx = ContextFor(v.key);
        const Bytes plain = FromHex(v.plain);
        const Bytes cipher = FromHex(v.cipher);
        Bytes out(8);
        BlowfishEncryptBlock(&ctx, out.data(), 0, plain.data(), 0);
        EXPECT_EQ(out, cipher);
        // Decryption starts from the published ciphertext and not from the output above, so an
        // encryption error does not show up as a second failure here.
        BlowfishDecryptBlock(&ctx, out.data(), 0, cipher.data(), 0);
        EXPECT_EQ(out, plain);
    }
}

// These functions take the two halves as integers and replace them through the pointers. The byte
// order is settled by BigEndianWord before the call, so a function that swapped bytes itself would
// fail on a little-endian host.
TEST(BlowfishVectors, HalfBlockFunctionsTakeHostOrderWords)
{
    for (const Vector &v : PublishedVectors()) {
        SCOPED_TRACE(Describe(v));
        const BLOWFISH_CTX ctx = ContextFor(v.key);
        const Bytes plain = FromHex(v.plain);
        const Bytes cipher = FromHex(v.cipher);
        SD_UINT32 left = BigEndianWord(plain, 0);
        SD_UINT32 right = BigEndianWord(plain, 4);
        BlowfishEncrypt(&ctx, &left, &right);
        EXPECT_EQ(left, BigEndianWord(cipher, 0));
        EXPECT_EQ(right, BigEndianWord(cipher, 4));
        // The halves still hold the encryption result, so this is a true round trip, and a wrong
        // encryption fails these checks as well.
        BlowfishDecrypt(&ctx, &left, &right);
        EXPECT_EQ(left, BigEndianWord(plain, 0));
        EXPECT_EQ(right, BigEndianWord(plain, 4));
    }
}

// One buffer call has one key, so the test joins the vectors that share the first row's key into
// one longer message. That is valid only because ECB treats blocks independently; with chaining,
// the second block would no longer match its published ciphertext.
TEST(BlowfishVectors, BufferFunctionsMatchPublishedVectors)
{
    const std::vector<Vector> vectors = PublishedVectors();
    const Vector &first = vectors.front();
    Bytes plain;
    Bytes cipher;
    for (const Vector &v : vectors) {
        if (v.key != first.key)
            continue;
        const Bytes p = FromHex(v.plain);
        const Bytes c = FromHex(v.cipher);
        plain.insert(plain.end(), p.begin(), p.end());
        cipher.insert(cipher.end(), c.begin(), c.end());
    }
    // With a single block the test would say nothing about the step from one block to the next, so
    // it stops unless there are at least two.
    ASSERT_GE(plain.size(), 16u);
    const BLOWFISH_CTX ctx = ContextFor(first.key);
    Bytes out(plain.size());
    BlowfishEncryptBuffer(&ctx, out.data(), plain.data(), static_cast<SD_UINT32>(plain.size()));
    EXPECT_EQ(out, cipher);
    BlowfishDecryptBuffer(&ctx, out.data(), cipher.data(), static_cast<SD_UINT32>(cipher.size()));
    EXPECT_EQ(out, plain);
}

} // namespace
