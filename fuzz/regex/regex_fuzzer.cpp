// Compiles a fuzzed pattern (narrow and wide) and runs matches and findAll on a
// fuzzed input. Input: flags byte, pattern length byte, pattern, input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Pattern.h"

namespace {

const std::size_t kMaxPattern = 48;
const std::size_t kMaxInput = 16;

// Backtracking may branch at every alternative and repetition; the input is cut
// so that (choices + 1) ^ length stays near a million steps and each run ends
// well inside the per-input time limit.
std::size_t inputBudget(const std::string& pattern) {
    std::size_t choices = 1;
    for (char c : pattern) {
        if (c == '|' || c == '*' || c == '+' || c == '?' || c == '{') ++choices;
    }
    double length = 6.0 / std::log10(double(choices) + 1.0);
    return length < double(kMaxInput) ? std::size_t(length) : kMaxInput;
}

std::wstring widen(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s) w += c < 0xF0 ? wchar_t(c) : wchar_t(0x4E00 + c);
    return w;
}

template <class P, class S>
void run(const S& pattern, const S& input, std::uint64_t flags) {
    std::unique_ptr<P> p(P::compile(pattern, flags));
    if (!p) return;
    p->matches(input);
    p->findAll(input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Syntax errors are printed to stderr; libFuzzer and the sanitizers keep the real one.
    if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint64_t flags = data[0] & 0x1F;
    std::size_t patternLength = std::min<std::size_t>(data[1] % (kMaxPattern + 1), size - 2);
    std::string pattern(reinterpret_cast<const char*>(data + 2), patternLength);
    std::string input(reinterpret_cast<const char*>(data + 2 + patternLength), size - 2 - patternLength);
    input.resize(std::min(input.size(), inputBudget(pattern)));
    run<Pattern>(pattern, input, flags);
    run<UPattern>(widen(pattern), widen(input), flags);
    return 0;
}
