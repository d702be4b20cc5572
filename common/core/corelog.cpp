// Core trace, core print and time-stamp texts.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "corelog.h"
#include "oss.h"
#include "prefs.h"

namespace {
// Formats trace and print texts into a local buffer of this size, so longer texts are cut at 511
// characters. Traces go to the OS layer; prints go to stdout or stderr unless quiet mode is on.
// Time stamps are built in one static buffer.
const size_t kTraceBufferSize = 512;
}

SD_INT32 CoreLogMessage(SD_INT32 type, const char* format, ...)
{
    if (format == NULL || type != CORE_MSG_PLAIN)  // the OS layer's sink shows plain text only
        return 0;
    char text[kTraceBufferSize] = {0};
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OSSLogMessage(type, text);
    return 0;
}

SD_INT32 CorePrint(SD_INT32 type, const char* format, ...)
{
    if (format == NULL || CoreGetQuietMode())
        return 0;
    char text[kTraceBufferSize] = {0};
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    fputs(text, type == CORE_MSG_ERROR ? stderr : stdout);
    return 0;
}

// The next call overwrites the returned text, so copy it to keep it. Selector 2 falls to the
// default, full date and time.
const char* CoreGetTimestamp(SD_UINT8 selector)
{
    static char stamp[32];
    const char* format;
    switch (selector) {
    case 0: format = "%m/%d/%Y"; break;
    case 1: format = "%H:%M:%S"; break;
    case 3: format = "%m%d%Y%H%M%S"; break;
    default: format = "%m/%d/%Y %H:%M:%S"; break;
    }
    stamp[0] = '\0';
    time_t now = time(NULL);
    struct tm local;
    if (localtime_r(&now, &local) == NULL || strftime(stamp, sizeof(stamp), format, &local) == 0)
        stamp[0] = '\0';
    return stamp;
}
