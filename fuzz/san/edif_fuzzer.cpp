// Fuzzes the EDIF configuration parser line by line, then the list lookups and the masked display.
#include <cstddef>
#include <cstdint>
#include <string>

#include "edifconfig.h"

// Builds a configuration list from the input's lines, then resyncs it and queries it with fixed
// section and group names. One entry is detached near the end, so two lists have to be destroyed.
// The lookups share one index variable, whose results are not examined.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EDIFCONF* list = nullptr;
    CoreEDifConfigCreateListFromFile(&list, "/dev/null");  // fresh parser state for each input
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // The comparison includes the end, so empty input still gives one empty line. For "a\n" the
    // lines are "a" and an empty one; start then becomes 3, past the size of 2, and the loop
    // stops.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The parser gets a C string without a length, so a line with an embedded NUL would reach
        // it cut short.
        if (line.size() <= EDIF_MAX_LINE && line.find('\0') == std::string::npos)
            CoreConfigParseString(&list, line.c_str());
        start = end + 1;
    }
    CoreEDifConfigResyncList(list);
    SD_INT32 index = 0;
    configGetDisabledRemotesGroupIndex(list, "remote_", nullptr, 3, &index);
    configGetDisabledRemotesGroupIndex(list, "disabled_remotes", nullptr, 2, &index);
    configGetRekeyGroupIndex(list, "rekey_config", "rekey_", 4, &index);
    configGetRekeyGroupIndex(list, "rekey_config", "rekey_", 5, &index);
    configGetSharedSecretGroupIndex(list, nullptr, "shared_secret", 7, &index);
    configSearchGroupEntry(list, "auth-els", "load", 1, &index);
    configSearchSectionEntry(list, "algorithm_config", "esp_proposal", 9, &index);
    configFindDuplicateStringValue(list, "x", 3);
    configValidateGroupName(list, "remote_1", 3);
    CoreEDifConfigDisplay(list);
    // The list's address is passed because deleting may change its head.
    EDIFCONF* removed = configDelete(&list, "auth-els", 1, 0);
    CoreEDifConfigDestroyList(&removed);
    CoreEDifConfigDestroyList(&list);
    return 0;
}
