#include "trace_capture.h"

#include <cstdarg>
#include <cstdio>

#include "coretypes.h"

namespace sanfake {

std::vector<std::string>& trace()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<Alarm>& alarms()
{
    static std::vector<Alarm> raised;
    return raised;
}

bool TraceHas(const std::string& part)
{
    for (const std::string& line : trace()) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace sanfake

// Wrapped CoreLogMessage(SD_INT32, const char*, ...): every trace line of every type, formatted as
// the core formats it.
extern "C" SD_INT32 __wrap__Z14CoreLogMessageiPKcz(SD_INT32, const char* format, ...)
{
    if (format == nullptr)
        return 0;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    sanfake::trace().push_back(text);
    return 0;
}

// Wrapped OSSLogMessage(SD_INT32, const char*) and OSSGenerateHostNotificationAlarm(SD_UINT32, SD_INT32, SD_INT32,
// const char*).
extern "C" void __wrap__Z13OSSLogMessageiPKc(SD_INT32, const char* text)
{
    sanfake::trace().push_back(text != nullptr ? text : "");
}

extern "C" SD_INT32 __wrap__Z32OSSGenerateHostNotificationAlarmjiiPKc(SD_UINT32 device, SD_INT32 type, SD_INT32 result,
                                                                      const char* text)
{
    sanfake::alarms().push_back({device, type, result, text != nullptr ? text : ""});
    return 0;
}
