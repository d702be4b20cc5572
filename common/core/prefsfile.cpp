// Settings file access: open, read a key, rewrite a key through a replacing temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <crypt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "corelog.h"
#include "corememory.h"
#include "prefs.h"
#include "prefsstore.h"

namespace {

// Reads and changes key=value lines of the settings file and hashes the password kept there. A
// read scans the lines until one names the key, while a change builds the whole new content in
// memory and hands it to PrefReplaceFile. That function writes a temporary file and renames it
// over the old one, so a reader finds either the old content or the new. Clear passwords met
// during a change are turned into hashes on the way.
const char kDefaultFileName[] = "agent.properties";
const size_t kPrefLineSize = 512;
const char kHashPrefix[] = "$6$";

// Whether any "="-separated part of the line but the last equals the key.
bool LineHasKey(const char* line, const char* key)
{
    std::string text(line, strcspn(line, "\r\n"));
    size_t start = 0;
    size_t sep;
    // For "a=b=1" the rounds compare a, then b; the 1 has no "=" after it and is not taken for a
    // key.
    while ((sep = text.find('=', start)) != std::string::npos) {
        if (text.compare(start, sep - start, key) == 0)
            return true;
        start = sep + 1;
    }
    return false;
}

bool LineIsClearPassword(const char* line)
{
    size_t keyLength = strlen(PREF_KEY_PASSWORD);
    // The "=" directly after the key keeps longer keys with the same beginning from matching, and
    // it is read only once the prefix has matched, so the index stays within the line.
    return strncmp(line, PREF_KEY_PASSWORD, keyLength) == 0 && line[keyLength] == '=' &&
           !PrefIsPasswordHash(line + keyLength + 1);
}

// Builds the text of a key line; a password given for the password key is stored as its hash.
bool BuildKeyLine(const char* key, const char* value, std::string* line)
{
    std::string stored = value;
    if (strcmp(key, PREF_KEY_PASSWORD) == 0) {
        // On failure the caller's line stays untouched, so a clear password cannot slip through in
        // place of its hash.
        if (!PrefHashPassword(value, &stored))
            return false;
    }
    *line = std::string(key) + "=" + stored + "\n";
    return true;
}

}  // namespace

bool PrefIsPasswordHash(const char* value)
{
    // Only the leading "$6$" decides, the mark of SHA-512 crypt; NULL counts as not hashed.
    return value != NULL && strncmp(value, kHashPrefix, strlen(kHashPrefix)) == 0;
}

bool PrefHashPassword(const char* password, std::string* hash)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // A count of 0 takes the default cost, and a NULL random source makes the library fetch the
    // random bytes for the salt itself.
    if (crypt_gensalt_rn(kHashPrefix, 0, NULL, 0, salt, sizeof(salt)) == NULL)
        return false;
    struct crypt_data data;
    // The crypt work area has to be zeroed before its first use.
    memset(&data, 0, sizeof(data));
    const char* hashed = crypt_rn(password, salt, &data, sizeof(data));
    // Failure can show as NULL or as a string starting with "*", which must not be stored as a
    // hash.
    if (hashed == NULL || hashed[0] == '*')
        return false;
    *hash = hashed;
    return true;
}

bool PrefPasswordMatches(const char* password, const char* hash)
{
    struct crypt_data data;
    memset(&data, 0, sizeof(data));
    // The stored hash serves as the setting because it carries its own method and salt; the right
    // password therefore reproduces the same string.
    const char* hashed = crypt_rn(password, hash, &data, sizeof(data));
    return hashed != NULL && hashed[0] != '*' && strcmp(hashed, hash) == 0;
}

SD_INT32 PrefReplaceFile(const char* path, const std::string& content)
{
    struct stat info;
    // mkstemp creates a file only its owner can use, so the old file's permission bits are read
    // here and set on the new one; 0644 applies when there is no old file.
    mode_t mode = (stat(path, &info) == 0) ? (info.st_mode & 07777) : 0644;
    // The temporary file lies beside the target because rename works only within one file system.
    std::string tempName = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&tempName[0]);
    if (fd < 0) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to write to temp file!");
        return -1;
    }
    fchmod(fd, mode);
    FILE* temp = fdopen(fd, "w");
    // fflush hands the buffered text to the system and fsync puts it on disk. Both must succeed
    // before the rename, or a crash could leave the real name on incomplete data.
    bool written = temp != NULL && fwrite(content.data(), 1, content.size(), temp) == content.size() &&
                   fflush(temp) == 0 && fsync(fd) == 0;
    // fclose also closes fd, so close is called only when fdopen gave no stream; an error on
    // closing counts as a failed write.
    bool closed = temp != NULL ? fclose(temp) == 0 : close(fd) == 0;
    if (!written || !closed) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to write to temp file!");
        unlink(tempName.c_str());
        return -1;
    }
    if (rename(tempName.c_str(), path) != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to write to preference file!");
        unlink(tempName.c_str());
        return -1;
    }
    return 0;
}

FILE* PrefOpenPreferenceFile(const char* path)
{
    FILE* file = CoreOpenRegularFile(path, "r+", CORE_MAX_READ_FILE_SIZE);
    if (file == NULL)
        CoreLogMessage(CORE_MSG_WARNING, "PrefOpenPreferenceFile: Failed to open preference file (%s).",
                       path != NULL ? path : "");
    return file;
}

FILE* PrefOpenPreferenceFileWriteMode(const char* path)
{
    // "w+" empties an existing file as soon as it is opened, unlike the "r+" used above.
    FILE* file = path != NULL ? fopen(path, "w+") : NULL;
    if (file == NULL)
        CoreLogMessage(CORE_MSG_WARNING, "PrefOpenPreferenceFile: Failed to open preference file for writing (%s).",
                       path != NULL ? path : "");
    return file;
}

SD_INT32 PrefClosePreferenceFile(FILE* file)
{
    if (file == NULL)
        return 0;
    return fclose(file) == 0 ? 0 : -1;
}

// The result points into a static buffer that the next call overwrites, so a caller must copy a
// value it wants to keep.
const char* PrefGetProperty(FILE* file, const char* key)
{
    static char line[kPrefLineSize];
    if (key == NULL)
        return NULL;
    FILE* own = NULL;
    if (file == NULL) {
        own = CoreOpenRegularFile(kDefaultFileName, "r", CORE_MAX_READ_FILE_SIZE);
        if (own == NULL) {
            CoreLogMessage(CORE_MSG_ERROR, "PrefGetProperty: Failed to open preference file (%s).", kDefaultFileName);
            return NULL;
        }
        file = own;
    }
    // A caller's stream may already have been read, so the search starts over; the stream stays
    // open but its position changes.
    rewind(file);
    const char* value = NULL;
    bool found = false;
    while (!found && fgets(line, sizeof(line), file) != NULL) {
        char* save = NULL;
        // strtok_r skips empty pieces: "k=x=y" gives x for k, while "k=" ends the search with
        // NULL.
        for (char* piece = strtok_r(line, "=\r\n", &save); piece != NULL; piece = strtok_r(NULL, "=\r\n", &save)) {
            if (strcmp(piece, key) == 0) {
                value = strtok_r(NULL, "=\r\n", &save);
                found = true;
                break;
            }
        }
    }
    if (!found && ferror(file))
        CoreLogMessage(CORE_MSG_ERROR, "PrefGetProperty: Failed to read preference file.");
    if (own != NULL)
        fclose(own);
    return value;
}

SD_INT32 PrefSetProperty(const char* path, const char* key, const char* value)
{
    if (key == NULL || value == NULL)
        return -1;
    if (path == NULL)
        path = kDefaultFileName;
    FILE* file = CoreOpenRegularFile(path, "r", CORE_MAX_READ_FILE_SIZE);
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to open preference file (%s)", path);
        return -1;
    }
    std::string keyLine;
    // The new line is built before any reading, so a failed hash ends the call with the file
    // unchanged.
    if (!BuildKeyLine(key, value, &keyLine)) {
        fclose(file);
        return -1;
    }
    std::string content;
    bool matched = false;
    bool converted = true;
    char line[kPrefLineSize];
    while (fgets(line, sizeof(line), file) != NULL) {
        // Each line that has the key becomes the new key line, at its old place.
        if (LineHasKey(line, key)) {
            content += keyLine;
            matched = true;
        } else if (LineIsClearPassword(line)) {
            std::string hashedLine;
            size_t keyLength = strlen(PREF_KEY_PASSWORD);
            std::string clear(line + keyLength + 1, strcspn(line + keyLength + 1, "\r\n"));
            // Once a conversion has failed the flag stays false, and the check after the loop then
            // keeps the content from being written.
            converted = converted && BuildKeyLine(PREF_KEY_PASSWORD, clear.c_str(), &hashedLine);
            content += hashedLine;
        } else {
            content += line;
        }
    }
    // fgets returns NULL both at the end and on an error; without this test a partly read file
    // would replace the full one.
    bool readFailed = ferror(file) != 0;
    fclose(file);
    if (readFailed || !converted) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to read preference file!");
        return -1;
    }
    if (!matched) {
        // Without this, a last line "a=1" and a new "b=2" would run together as "a=1b=2".
        if (!content.empty() && content.back() != '\n')
            content += "\n";
        content += keyLine;
    }
    return PrefReplaceFile(path, content);
}
