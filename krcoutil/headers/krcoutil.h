/* Blowfish block cipher with whole-buffer ECB routines (libkrcoutil). */
#ifndef KRCOUTIL_H
#define KRCOUTIL_H

#include <stdint.h>

/* The same underlying types as the management library interface declares,
 * so both headers may be included together. */
typedef uint8_t SD_UINT8;
typedef int16_t SD_INT16;
typedef uint32_t SD_UINT32;

#define BLOWFISH_P_WORDS 18
#define BLOWFISH_S_BOXES 4
#define BLOWFISH_S_ENTRIES 256

#define KRCOUTIL_API __attribute__((visibility("default")))

typedef struct {
    SD_UINT32 P[BLOWFISH_P_WORDS];
    SD_UINT32 S[BLOWFISH_S_BOXES][BLOWFISH_S_ENTRIES];
} BLOWFISH_CTX;

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the key schedule. The first 72 key bytes are used, a shorter key
 * is repeated; a length of 0 or below repeats the first byte. */
KRCOUTIL_API void BlowfishInit(BLOWFISH_CTX *ctx, const SD_UINT8 *key, SD_INT16 keyLen);

/* Encipher or decipher one block given as two host-order halves, in place. */
KRCOUTIL_API void BlowfishEncrypt(const BLOWFISH_CTX *ctx, SD_UINT32 *xl, SD_UINT32 *xr);
KRCOUTIL_API void BlowfishDecrypt(const BLOWFISH_CTX *ctx, SD_UINT32 *xl, SD_UINT32 *xr);

/* Transform the 8 bytes at in + inOffset (two big-endian halves) into
 * out + outPos. Output and input may be the same bytes. */
KRCOUTIL_API void BlowfishEncryptBlock(const BLOWFISH_CTX *ctx, SD_UINT8 *out, SD_UINT32 outPos,
                                       const SD_UINT8 *in, SD_UINT32 inOffset);
KRCOUTIL_API void BlowfishDecryptBlock(const BLOWFISH_CTX *ctx, SD_UINT8 *out, SD_UINT32 outPos,
                                       const SD_UINT8 *in, SD_UINT32 inOffset);

/* ECB over every whole 8-byte block of in; the length % 8 trailing bytes are
 * neither read nor written. Returns the bytes processed, cut to 16 bits and
 * sign-extended. Output and input may coincide. */
KRCOUTIL_API int BlowfishEncryptBuffer(const BLOWFISH_CTX *ctx, SD_UINT8 *out, const SD_UINT8 *in,
                                       SD_UINT32 length);
KRCOUTIL_API int BlowfishDecryptBuffer(const BLOWFISH_CTX *ctx, SD_UINT8 *out, const SD_UINT8 *in,
                                       SD_UINT32 length);

#ifdef __cplusplus
}
#endif

#endif
