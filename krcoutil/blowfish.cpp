// Blowfish key schedule, block cipher and ECB buffer routines.
#include "krcoutil.h"

#include <cstring>

#include "blowfish_tables.h"

namespace {

constexpr int kRounds = 16;
constexpr SD_UINT32 kBlockBytes = 8;

// The round function F.
inline __attribute__((always_inline)) SD_UINT32 Round(const BLOWFISH_CTX *ctx, SD_UINT32 x)
{
    // Each index is a single byte, so it cannot leave a box of 256 entries: 0x12345678 picks
    // entries 0x12, 0x34, 0x56 and 0x78.
    const SD_UINT32 a = x >> 24;
    const SD_UINT32 b = (x >> 16) & 0xFF;
    const SD_UINT32 c = (x >> 8) & 0xFF;
    const SD_UINT32 d = x & 0xFF;
    // The additions must wrap modulo 2^32, which unsigned arithmetic gives, and the add, xor, add
    // grouping is part of the cipher.
    return ((ctx->S[0][a] + ctx->S[1][b]) ^ ctx->S[2][c]) + ctx->S[3][d];
}

// Two rounds per step keep the halves in place instead of exchanging them.
inline __attribute__((always_inline)) void Encipher(const BLOWFISH_CTX *ctx, SD_UINT32 &xl, SD_UINT32 &xr)
{
    SD_UINT32 l = xl;
    SD_UINT32 r = xr;
    for (int i = 0; i < kRounds; i += 2) {
        l ^= ctx->P[i];
        r ^= Round(ctx, l);
        r ^= ctx->P[i + 1];
        l ^= Round(ctx, r);
    }
    // The rounds used P[0] to P[15], and the last two subkeys are mixed in here. The halves cross
    // over because the loop never exchanged them.
    xl = r ^ ctx->P[kRounds + 1];
    xr = l ^ ctx->P[kRounds];
}

// The same network run with the subkeys backwards: the rounds take P[17] down to P[2], and P[1]
// and P[0] are left for the final mix.
inline __attribute__((always_inline)) void Decipher(const BLOWFISH_CTX *ctx, SD_UINT32 &xl, SD_UINT32 &xr)
{
    SD_UINT32 l = xl;
    SD_UINT32 r = xr;
    for (int i = kRounds + 1; i > 1; i -= 2) {
        l ^= ctx->P[i];
        r ^= Round(ctx, l);
        r ^= ctx->P[i - 1];
        l ^= Round(ctx, r);
    }
    xl = r ^ ctx->P[0];
    xr = l ^ ctx->P[1];
}

inline SD_UINT32 LoadBigEndian(const SD_UINT8 *p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 would
    // overflow int. Bytes 01 02 03 04 give 0x01020304 on any host.
    return static_cast<SD_UINT32>(p[0]) << 24 | static_cast<SD_UINT32>(p[1]) << 16 |
           static_cast<SD_UINT32>(p[2]) << 8 | static_cast<SD_UINT32>(p[3]);
}

inline void StoreBigEndian(SD_UINT8 *p, SD_UINT32 v)
{
    p[0] = static_cast<SD_UINT8>(v >> 24);
    p[1] = static_cast<SD_UINT8>(v >> 16);
    p[2] = static_cast<SD_UINT8>(v >> 8);
    p[3] = static_cast<SD_UINT8>(v);
}

template <void (*Cipher)(const BLOWFISH_CTX *, SD_UINT32 &, SD_UINT32 &)>
inline __attribute__((always_inline)) void TransformBlock(const BLOWFISH_CTX *ctx, SD_UINT8 *out,
                                                          const SD_UINT8 *in)
{
    // Both halves are loaded before either is stored, which is what lets out and in be the same
    // block.
    SD_UINT32 l = LoadBigEndian(in);
    SD_UINT32 r = LoadBigEndian(in + 4);
    Cipher(ctx, l, r);
    StoreBigEndian(out, l);
    StoreBigEndian(out + 4, r);
}

// The count of bytes processed, cut to 16 bits and sign-extended.
int Low16Signed(SD_UINT32 bytes)
{
    // 32760 comes back unchanged, 32768 as -32768 and 65536 as 0, so the result does not tell a
    // caller whether the work was done.
    const int low = static_cast<int>(bytes & 0xFFFF);
    return low >= 0x8000 ? low - 0x10000 : low;
}

template <void (*Cipher)(const BLOWFISH_CTX *, SD_UINT32 &, SD_UINT32 &)>
int TransformBuffer(const BLOWFISH_CTX *ctx, SD_UINT8 *out, const SD_UINT8 *in, SD_UINT32 length)
{
    // A length of 20 gives 16, and a length below 8 gives 0 and skips the loop.
    const SD_UINT32 whole = length - length % kBlockBytes;
    for (SD_UINT32 pos = 0; pos < whole; pos += kBlockBytes)
        TransformBlock<Cipher>(ctx, out + pos, in + pos);
    return Low16Signed(whole);
}

// Key bytes taken cyclically; a length of 0 or below keeps returning the first byte.
SD_UINT32 NextKeyWord(const SD_UINT8 *key, SD_INT16 keyLen, SD_INT16 &index)
{
    // The index lives in the caller, so successive words carry on through the key: a 5-byte key
    // gives bytes 0 1 2 3, then 4 0 1 2.
    SD_UINT32 word = 0;
    for (int k = 0; k < 4; ++k) {
        word = word << 8 | key[index];
        ++index;
        if (index >= keyLen)
            index = 0;
    }
    return word;
}

} // namespace

extern "C" {

void BlowfishInit(BLOWFISH_CTX *ctx, const SD_UINT8 *key, SD_INT16 keyLen)
{
    // The boxes must be in place before the first Encipher call below, which reads them.
    std::memcpy(ctx->S, kBlowfishInitialS, sizeof ctx->S);
    SD_INT16 index = 0;
    for (int i = 0; i < BLOWFISH_P_WORDS; ++i)
        ctx->P[i] = kBlowfishInitialP[i] ^ NextKeyWord(key, keyLen, index);

    // One block, starting at zero, is enciphered again and again, and each result overwrites the
    // next two table words. Later steps already run on the replaced words, so the order, P first
    // and then the boxes in turn, decides the final schedule.
    SD_UINT32 l = 0;
    SD_UINT32 r = 0;
    for (int i = 0; i < BLOWFISH_P_WORDS; i += 2) {
        Encipher(ctx, l, r);
        ctx->P[i] = l;
        ctx->P[i + 1] = r;
    }
    for (int box = 0; box < BLOWFISH_S_BOXES; ++box) {
        for (int j = 0; j < BLOWFISH_S_ENTRIES; j += 2) {
            Encipher(ctx, l, r);
            ctx->S[box][j] = l;
            ctx->S[box][j + 1] = r;
        }
    }
}

void BlowfishEncrypt(const BLOWFISH_CTX *ctx, SD_UINT32 *xl, SD_UINT32 *xr)
{
    Encipher(ctx, *xl, *xr);
}

void BlowfishDecrypt(const BLOWFISH_CTX *ctx, SD_UINT32 *xl, SD_UINT32 *xr)
{
    Decipher(ctx, *xl, *xr);
}

// Both positions count bytes and are not checked, so 8 bytes must be available from each.
void BlowfishEncryptBlock(const BLOWFISH_CTX *ctx, SD_UINT8 *out, SD_UINT32 outPos,
                          const SD_UINT8 *in, SD_UINT32 inOffset)
{
    TransformBlock<Encipher>(ctx, out + outPos, in + inOffset);
}

void BlowfishDecryptBlock(const BLOWFISH_CTX *ctx, SD_UINT8 *out, SD_UINT32 outPos,
                          const SD_UINT8 *in, SD_UINT32 inOffset)
{
    TransformBlock<Decipher>(ctx, out + outPos, in + inOffset);
}

int BlowfishEncryptBuffer(const BLOWFISH_CTX *ctx, SD_UINT8 *out, const SD_UINT8 *in,
                          SD_UINT32 length)
{
    return TransformBuffer<Encipher>(ctx, out, in, length);
}

int BlowfishDecryptBuffer(const BLOWFISH_CTX *ctx, SD_UINT8 *out, const SD_UINT8 *in,
                          SD_UINT32 length)
{
    return TransformBuffer<Decipher>(ctx, out, in, length);
}

} // extern "C"
