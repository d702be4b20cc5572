// Fuzzes the two-pass command-line parser with argument vectors split at NUL bytes.
// The trace switch is left out: it would create the log file in the working directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline.h"
#include "prefs.h"
#include "tolm.h"
#include "utils.h"

namespace {

bool IsTraceSwitch(const std::string& word)
{
    return striscmp(word.c_str(), "-trace") == 0 || striscmp(word.c_str(), "/trace") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words = {"corvexflash"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            if (!IsTraceSwitch(word))
                words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!IsTraceSwitch(word))
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    CoreSetQuietMode(1);
    ParseArg(static_cast<int>(words.size()), argv.data());
    SetCoreEnableDebugMessage(0);
    return 0;
}
