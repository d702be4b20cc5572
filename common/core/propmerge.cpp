// Merge of a new settings file into the old one: old lines first, then the new lines whose keys
// the old file lacks. The merged file replaces the new one by a rename, so it is never missing.
#include <cstdio>
#include <cstring>

#include "corelog.h"
#include "coreupdate.h"

namespace {

const size_t kLineSize = 512;

// Text before the first '=' without the character just before it; a line without '=' is its own key.
void KeyOf(const char* line, char* key, size_t keySize)
{
    const char* equals = strchr(line, '=');
    size_t length = equals != nullptr ? static_cast<size_t>(equals - line) : strcspn(line, "\r\n");
    if (equals != nullptr && length > 0)
        length--;
    snprintf(key, keySize, "%.*s", static_cast<int>(length), line);
}

bool OldFileHasKey(FILE* oldFile, const char* key)
{
    char line[kLineSize];
    while (fgets(line, sizeof line, oldFile) != nullptr) {
        if (strstr(line, key) != nullptr)
            return true;
    }
    return false;
}

// Copies every line; a last line without its end gets one, so appended lines stay lines.
void CopyLines(FILE* from, FILE* to)
{
    char line[kLineSize];
    char last = '\n';
    while (fgets(line, sizeof line, from) != nullptr) {
        size_t length = strlen(line);
        if (length == 0)
            continue;
        fputs(line, to);
        last = line[length - 1];
    }
    if (last != '\n')
        fputc('\n', to);
}

FILE* OpenOrLog(const char* path, const char* mode, const char* shownName)
{
    FILE* file = fopen(path, mode);
    if (file == nullptr)
        CoreLogMessage(CORE_MSG_ERROR, "Error opening %s, returning!", shownName);
    return file;
}

}  // namespace

SD_INT32 MergePropertiesFiles()
{
    FILE* newFile = OpenOrLog(AGENT_PROPERTIES_FILE, "r", AGENT_PROPERTIES_FILE);
    if (newFile == nullptr)
        return -1;
    FILE* oldFile = OpenOrLog(AGENT_PROPERTIES_ORIG, "r", AGENT_PROPERTIES_ORIG);
    if (oldFile == nullptr) {
        fclose(newFile);
        return -1;
    }
    FILE* work = OpenOrLog(AGENT_PROPERTIES_TEMP, "w", AGENT_PROPERTIES_TEMP);
    if (work == nullptr) {
        fclose(oldFile);
        fclose(newFile);
        return -1;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "Copying all entries from old properties file to temp file...");
    CopyLines(oldFile, work);
    fclose(oldFile);
    fclose(work);
    CoreLogMessage(CORE_MSG_DEBUG, "Files closed (1)...");
    work = OpenOrLog(AGENT_PROPERTIES_TEMP, "a", "agent.properties.temp");
    if (work == nullptr) {
        fclose(newFile);
        return -1;
    }
    char line[kLineSize];
    while (fgets(line, sizeof line, newFile) != nullptr) {
        CoreLogMessage(CORE_MSG_DEBUG, "temp_buf: %s", line);
        char key[kLineSize];
        KeyOf(line, key, sizeof key);
        CoreLogMessage(CORE_MSG_DEBUG, "prop_string: %s", key);
        oldFile = OpenOrLog(AGENT_PROPERTIES_ORIG, "r", "agent.properties.orig");
        if (oldFile == nullptr) {
            fclose(work);
            fclose(newFile);
            return -1;
        }
        if (!OldFileHasKey(oldFile, key))
            fputs(line, work);
        fclose(oldFile);
    }
    fclose(newFile);
    if (fclose(work) != 0 || rename(AGENT_PROPERTIES_TEMP, AGENT_PROPERTIES_FILE) != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "Error replacing %s, returning!", AGENT_PROPERTIES_FILE);
        return -1;
    }
    remove(AGENT_PROPERTIES_ORIG);
    return 0;
}
