// Distribution part of the host type, from the release files.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "oss.h"

namespace {

// Builds the distribution text of the host type from up to three release files, tried in the order
// SuSE, Red Hat, os-release. The first of the two simple files that can be opened ends the search,
// even if it is empty. The last one is searched for a PRETTY_NAME line only if its first line
// holds an equals sign; otherwise that first line is used as it stands. If nothing usable is
// found, the caller's text stays as it was.
const int kReleaseLineSize = 127;
const char kPrefix[] = "Linux - ";

bool ReadFirstLine(FILE* file, char* line)
{
    line[0] = '\0';
    return fgets(line, kReleaseLineSize, file) != NULL;
}

// Host type becomes "Linux - " and the text up to the first "(", newline or end.
void SetFromReleaseLine(const char* line, char* hostType, size_t hostTypeSize)
{
    size_t len = strcspn(line, "(\n");
    snprintf(hostType, hostTypeSize, "%s%.*s", kPrefix, static_cast<int>(len), line);
}

// The line must contain '=', which ReadOsRelease checks before the call. PRETTY_NAME="Debian
// GNU/Linux 12 (bookworm)" has its opening quote skipped, is cut at the "(" and loses the blank
// left at the end, giving "Linux - Debian GNU/Linux 12".
void SetFromPrettyName(const char* line, char* hostType, size_t hostTypeSize)
{
    const char* value = strchr(line, '=') + 1;
    while (*value != '\0' && !isalnum(static_cast<unsigned char>(*value)))
        ++value;
    SetFromReleaseLine(value, hostType, hostTypeSize);
    size_t len = strlen(hostType);
    while (len > 0 && !isalnum(static_cast<unsigned char>(hostType[len - 1])))
        hostType[--len] = '\0';
}

bool ReadSimpleRelease(const char* path, char* hostType, size_t hostTypeSize)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return false;
    char line[kReleaseLineSize];
    if (ReadFirstLine(file, line) && line[0] != '\0' && line[0] != '\n')
        SetFromReleaseLine(line, hostType, hostTypeSize);
    fclose(file);
    return true;
}

void ReadOsRelease(const char* path, char* hostType, size_t hostTypeSize)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return;
    char line[kReleaseLineSize];
    if (ReadFirstLine(file, line)) {
        if (strchr(line, '=') == NULL) {
            if (line[0] != '\0' && line[0] != '\n')
                SetFromReleaseLine(line, hostType, hostTypeSize);
        } else {
            // The first line was already read for the test above, so the body has to run once
            // before the next fgets.
            do {
                if (strstr(line, "PRETTY_NAME") != NULL && strchr(line, '=') != NULL) {
                    SetFromPrettyName(line, hostType, hostTypeSize);
                    break;
                }
            } while (fgets(line, kReleaseLineSize, file) != NULL);
        }
    }
    fclose(file);
}

}  // namespace

void OSSReadDistributionType(const char* suseRelease, const char* redhatRelease, const char* osRelease,
                             char* hostType, size_t hostTypeSize)
{
    if (ReadSimpleRelease(suseRelease, hostType, hostTypeSize))
        return;
    if (ReadSimpleRelease(redhatRelease, hostType, hostTypeSize))
        return;
    ReadOsRelease(osRelease, hostType, hostTypeSize);
}
