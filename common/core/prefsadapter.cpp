// Adapter lookup by a WWN written in a settings text.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "corelog.h"
#include "devicelist.h"
#include "prefs.h"

namespace {

// Turns the WWN found in a settings text into the number of the adapter that carries it. Both
// public lookups share one search, which cuts 23 characters out of the text and then walks the
// device list until a node or port WWN equals them, ignoring letter case. The result is -1 when
// the text yields no WWN or no device matches.
const size_t kSearchLength = 128;
const size_t kWwnTextLength = 23;
const size_t kWwnLead = 24;
const size_t kDefaultWwnStart = 104;

// The 23-character WWN text of a settings text; false when there is none.
bool ExtractWwnText(const char* text, char* wwn)
{
    size_t length = strnlen(text, kSearchLength);
    size_t start = kDefaultWwnStart;
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (strncmp(text + i, "name", 4) == 0) {
            // With "name" at offset 30 the WWN starts at 6; an offset below 24 would make the
            // unsigned subtraction wrap.
            if (i < kWwnLead)
                return false;
            start = i - kWwnLead;
            break;
        }
    }
    // A text that ends before the 23 characters do is refused, so the copy stays inside it; at the
    // default start of 104 that takes at least 127 characters.
    if (strnlen(text, start + kWwnTextLength) < start + kWwnTextLength)
        return false;
    memcpy(wwn, text + start, kWwnTextLength);
    wwn[kWwnTextLength] = '\0';
    return true;
}

SD_INT32 FindAdapterByWwnText(const char* text, bool byPortName)
{
    char wwn[kWwnTextLength + 1];
    if (text == NULL || !ExtractWwnText(text, wwn))
        return -1;
    CoreLogMessage(CORE_MSG_DEBUG, "String WWN extracted: %s", wwn);
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        const SD_UINT8* w = byPortName ? device->DevicePortProperty.WWN : device->DeviceNodeProperty.WWN;
        char formatted[kWwnTextLength + 1];
        snprintf(formatted, sizeof(formatted), "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3],
                 w[4], w[5], w[6], w[7]);
        CoreLogMessage(CORE_MSG_DEBUG, "String WWN converted: %s", formatted);
        if (strcasecmp(formatted, wwn) == 0)
            return static_cast<SD_INT32>(device->DeviceNumber);
    }
    return -1;
}

}  // namespace

SD_INT32 GetAdapterNumberFromWWNNString(const char* text)
{
    return FindAdapterByWwnText(text, false);
}

SD_INT32 GetAdapterNumberFromWWPNString(const char* text)
{
    return FindAdapterByWwnText(text, true);
}
