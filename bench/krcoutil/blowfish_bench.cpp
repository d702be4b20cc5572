// ECB throughput of libkrcoutil over 1 MiB, with OpenSSL's Blowfish on the same data and key.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "krcoutil.h"

namespace {

// Compares the speed of two Blowfish implementations on the same 1 MiB pattern and key. main first
// has SameCipherText encrypt the pattern with both and stops with exit code 1 if the results
// differ. RunKrcoutil and RunOpenSsl then do the timed work for the four small benchmark
// functions, which only choose the direction.
constexpr SD_UINT32 kDataBytes = 1 << 20;
const char kKey[] = "benchmark key of thirty-four chars";

struct Data {
    // The parenthesised size makes kDataBytes elements; braces around it would be read as a list
    // holding one element.
    std::vector<SD_UINT8> in = std::vector<SD_UINT8>(kDataBytes);
    std::vector<SD_UINT8> out = std::vector<SD_UINT8>(kDataBytes);
    Data()
    {
        // The first term repeats every 256 bytes and the second adds one every 512, so byte 0 is 0
        // and byte 512 is 1. The whole pattern repeats after 128 KiB.
        for (SD_UINT32 i = 0; i < kDataBytes; ++i)
            in[i] = static_cast<SD_UINT8>(i * 131 + (i >> 9));
    }
};

const SD_UINT8 *KeyBytes()
{
    return reinterpret_cast<const SD_UINT8 *>(kKey);
}

// Leaves out the terminating zero: 35 bytes of array, 34 of key.
constexpr int kKeyLength = sizeof kKey - 1;

BLOWFISH_CTX KrcoutilContext()
{
    BLOWFISH_CTX ctx;
    BlowfishInit(&ctx, KeyBytes(), kKeyLength);
    return ctx;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
BF_KEY OpenSslKey()
{
    BF_KEY key;
    BF_set_key(&key, kKeyLength, KeyBytes());
    return key;
}

void OpenSslEcb(const BF_KEY &key, SD_UINT8 *out, const SD_UINT8 *in, SD_UINT32 length, int mode)
{
    // BF_ecb_encrypt handles one block of 8 bytes per call, so 1 MiB takes 131072 calls. A tail
    // shorter than 8 bytes would be left alone.
    for (SD_UINT32 pos = 0; pos + 8 <= length; pos += 8)
        BF_ecb_encrypt(in + pos, out + pos, &key, mode);
}
#pragma GCC diagnostic pop

using BufferFn = int (*)(const BLOWFISH_CTX *, SD_UINT8 *, const SD_UINT8 *, SD_UINT32);

void RunKrcoutil(benchmark::State &state, BufferFn transform)
{
    Data data;
    // The key is set up before the loop, so the figures cover only the data. RunOpenSsl does the
    // same.
    const BLOWFISH_CTX ctx = KrcoutilContext();
    for (auto _ : state) {
        transform(&ctx, data.out.data(), data.in.data(), kDataBytes);
        benchmark::DoNotOptimize(data.out.data());
        // Together with the line above, this makes the compiler treat the output as used, so the
        // work is not removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

void RunOpenSsl(benchmark::State &state, int mode)
{
    Data data;
    const BF_KEY key = OpenSslKey();
    for (auto _ : state) {
        OpenSslEcb(key, data.out.data(), data.in.data(), kDataBytes, mode);
        benchmark::DoNotOptimize(data.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

void BM_KrcoutilEncryptBuffer(benchmark::State &state) { RunKrcoutil(state, BlowfishEncryptBuffer); }
// Decryption gets the same plain pattern as input, which works because any 8-byte block can be
// decrypted; its output is not checked.
void BM_KrcoutilDecryptBuffer(benchmark::State &state) { RunKrcoutil(state, BlowfishDecryptBuffer); }
void BM_OpenSslEcbEncrypt(benchmark::State &state) { RunOpenSsl(state, BF_ENCRYPT); }
void BM_OpenSslEcbDecrypt(benchmark::State &state) { RunOpenSsl(state, BF_DECRYPT); }

BENCHMARK(BM_KrcoutilEncryptBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslEcbEncrypt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KrcoutilDecryptBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslEcbDecrypt)->Unit(benchmark::kMicrosecond);

// Both implementations must agree on the data before their speeds are compared.
bool SameCipherText()
{
    Data ours;
    Data reference;
    const BLOWFISH_CTX ctx = KrcoutilContext();
    BlowfishEncryptBuffer(&ctx, ours.out.data(), ours.in.data(), kDataBytes);
    OpenSslEcb(OpenSslKey(), reference.out.data(), reference.in.data(), kDataBytes, BF_ENCRYPT);
    return ours.out == reference.out;
}

} // namespace

int main(int argc, char **argv)
{
    if (!SameCipherText()) {
        std::fprintf(stderr, "libkrcoutil and OpenSSL disagree on the cipher text\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
