// User output: plain lines, progress texts and typed messages, to the console or the log file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "corelog.h"
#include "oss.h"
#include "prefs.h"
#include "tolm.h"

// Formats user messages and sends them to the console, or to the log file while g_fp is open.
// TolmLogMessage builds the text and hands it to TolmOSSLogMessage, which picks the prefix and the
// stream by message type; vrnxPrint and vrnxDiagnosticsPrint write untyped text directly.
// SetLogFileName must run before TolmInitializeLogFile, and TolmUnInitializeLogFile turns output
// back to the console.
BOOL bXmlOutPut = FALSE;

namespace {

// Formatted text is cut to 255 characters. TolmOSSLogMessage and vrnxDiagnosticsPrint take
// finished text and do not have this limit.
const size_t kMessageBufferSize = 256;

// Doubles as the switch between the two targets: NULL means console, so it must not keep pointing
// to a closed stream.
FILE* g_fp = NULL;
char g_LogFileName[256];
SD_INT32 g_CoreEnableDebugMessage = 0;

void BuildTimestamp(char* stamp, size_t size)
{
    stamp[0] = '\0';
    time_t now = time(NULL);
    struct tm local;
    // strftime leaves the buffer undefined when it returns 0, so the stamp is emptied again. The
    // format's last space stays in the stamp.
    if (localtime_r(&now, &local) == NULL || strftime(stamp, size, "%b %d %H:%M:%S %p ", &local) == 0)
        stamp[0] = '\0';
}

// Log lines are flushed at once: an interrupted run ends without flushing its streams.
void WriteLogLine(const char* text)
{
    fprintf(g_fp, "%s\n", text);
    fflush(g_fp);
}

// Quiet mode silences everything; Debug text is shown only when switched on.
bool TolmMessageShown(SD_INT32 type)
{
    return !CoreGetQuietMode() && (type != CORE_MSG_DEBUG || g_CoreEnableDebugMessage);
}

}  // namespace

void vrnxPrint(const char* format, ...)
{
    if (format == NULL || CoreGetQuietMode())
        return;
    char text[kMessageBufferSize] = {0};
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (g_fp != NULL)
        WriteLogLine(text);
    else
        printf("%s\n", text);
}

void vrnxDiagnosticsPrint(const char* text)
{
    if (text == NULL || CoreGetQuietMode())
        return;
    if (g_fp != NULL) {
        WriteLogLine(text);
    } else {
        // No line break is added here, unlike in the log, so the text can be part of a line; the
        // flush makes it appear at once instead of waiting for the line to end.
        fputs(text, stdout);
        fflush(stdout);
    }
}

void TolmLogMessage(SD_INT32 type, const char* format, ...)
{
    // Tested before formatting to spare the work for hidden messages. TolmOSSLogMessage tests
    // again because it can also be called directly.
    if (format == NULL || !TolmMessageShown(type))
        return;
    char text[kMessageBufferSize] = {0};
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    TolmOSSLogMessage(type, text);
}

void TolmOSSLogMessage(SD_INT32 type, const char* text)
{
    if (text == NULL || !TolmMessageShown(type))
        return;
    if (g_fp != NULL) {
        // Plain lines enter the log bare. Other types get a time stamp, but their type name is not
        // written to the log.
        if (type == CORE_MSG_PLAIN) {
            WriteLogLine(text);
        } else {
            char stamp[128];
            BuildTimestamp(stamp, sizeof(stamp));
            fprintf(g_fp, "%s: %s\n", stamp, text);
            fflush(g_fp);
        }
        return;
    }
    if (type == CORE_MSG_PLAIN)
        fprintf(stdout, "%s\n", text);
    else if (type == CORE_MSG_ERROR)
        fprintf(stderr, "%s: %s\n", "Error", text);
    else
        fprintf(stdout, "%s: %s\n", TolmTranslateMessageTypeToString(type), text);
}

const char* TolmTranslateMessageTypeToString(SD_INT32 type)
{
    switch (type) {
    case CORE_MSG_PLAIN: return "";
    case CORE_MSG_INFO: return "Info";
    case CORE_MSG_WARNING: return "Warning";
    case CORE_MSG_ERROR: return "Error";
    case CORE_MSG_DEBUG: return "Debug";
    default: return "Unknown";
    }
}

int SetLogFileName(const char* name)
{
    if (name == NULL)
        return 1;
    // A name over 255 characters is cut. A log that is already open stays in use until
    // TolmInitializeLogFile runs again.
    snprintf(g_LogFileName, sizeof(g_LogFileName), "%s", name);
    return 0;
}

const char* GetLogFileName()
{
    return g_LogFileName;
}

// Opened without following a link and only as a regular file, so a name planted by another
// user cannot redirect the log.
int TolmInitializeLogFile()
{
    // Closing the earlier log first avoids leaking it and leaves g_fp NULL, so after a failed open
    // the output goes to the console.
    TolmUnInitializeLogFile();
    // O_NONBLOCK keeps the open from waiting on a special file before its type is known.
    int fd = open(g_LogFileName, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    struct stat info;
    // fstat looks at the opened descriptor and not at the name, so the file tested is the file
    // used. F_SETFL then drops O_NONBLOCK and keeps appending. fdopen must come last: once it
    // succeeds the stream owns the descriptor, and the close below would be wrong.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, O_APPEND) != 0 ||
        (g_fp = fdopen(fd, "a+")) == NULL) {
        close(fd);
        return 1;
    }
    return 0;
}

void TolmUnInitializeLogFile()
{
    if (g_fp != NULL)
        fclose(g_fp);
    // Makes a second call harmless and sends later output to the console.
    g_fp = NULL;
}

void SetCoreEnableDebugMessage(SD_INT32 enable)
{
    g_CoreEnableDebugMessage = enable;
}

SD_INT32 GetCoreEnableDebugMessage()
{
    return g_CoreEnableDebugMessage;
}

char* GetFileName(char* out, size_t outSize, const char* name, const char* extension)
{
    if (out == NULL || outSize == 0)
        return out;
    char stamp[128] = {0};
    time_t now = time(NULL);
    struct tm local;
    if (localtime_r(&now, &local) != NULL)
        strftime(stamp, sizeof(stamp), "_%m%d%Y_%H%M%S.", &local);
    // Joins host name, name, stamp and extension. The stamp begins with "_" and ends with the dot,
    // so the extension is passed as "txt" and not ".txt"; without a local time both stamp and dot
    // are absent.
    snprintf(out, outSize, "%s%s%s%s", OSSGetHostName(), name != NULL ? name : "", stamp,
             extension != NULL ? extension : "");
    return out;
}
