// Option tables of the driver's configuration module, the driver modules of the store and the
// shell runner.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byteorder.h"
#include "foapi_internal.h"

// The option files follow the /etc/MODULE.conf pattern that krapi_set_opt_vals and ConfPath build
// from the module name on their own, so a different path entered here does not move the file they
// use.
const SupportedModule supported_modules[FO_SUPPORTED_MODULES] = {
    {"kra2200", 1, "/etc/kra2200.conf"},
    {"kra2300", 2, "/etc/kra2300.conf"},
    {"kra2xxx", 3, "/etc/kra2xxx.conf"},
};

namespace {

const size_t kChunk = 3002176;
const size_t kNameSize = 16;
// An entry is a 16-byte name, a little-endian 32-bit distance to the next entry at 16, a word at
// 20 and the value from 24 on. The distance counts from the start of the entry, so it also bounds
// the value: a distance of 64 leaves 64 - 24 = 40 value bytes.
const size_t kNextOffset = 16;
const size_t kWordOffset = 20;
const size_t kValueOffset = 24;
const size_t kEntryHeader = 28;  // name, next, word and the first value word
// Bytes that search() compares: name (16), next (4) and word (4). findTables derives the overlap
// between its chunks from this size.
const size_t kMatchSize = 24;
const SD_INT32 kStartNext = 64;
// The 15 characters and the terminator fill the 16 name bytes exactly, so the memcmp over
// kNameSize checks the terminator too.
const char kStartName[kNameSize] = "\a<CoNfIg\aNaMe>\a";
const char kStartValue[17] = "\a<cOnFiG\avAlUe>\a";
const char kIdName[] = "\a<cOnFiG\aiD>\a";
const char kEndName[] = "\a<EnD\acOnFiG>\a";
const size_t kPathSize = 512;

SD_INT32 NextOf(const SD_UINT8* entry)
{
    return static_cast<SD_INT32>(GetLe32(entry + kNextOffset));
}

// strncmp stops at a terminator or after 16 bytes, so a name that fills the whole field needs no
// terminator, and bytes behind a shorter name do not matter.
bool NameIs(const SD_UINT8* entry, const char* name)
{
    return strncmp(reinterpret_cast<const char*>(entry), name, kNameSize) == 0;
}

// Reads up to size bytes at offset; the rest of the buffer is zeroed at the file's end.
bool ReadAt(int fd, off_t offset, SD_UINT8* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    memset(buffer + got, 0, size - got);
    return true;
}

// The first configuration module file of a module that opens with flags; false when none does.
bool FindModuleFile(const char* module, int flags, char* path)
{
    struct utsname host;
    if (uname(&host) != 0) {
        fputs("***Unable to retrieve uname() system information...\n", stderr);
        return false;
    }
    const char* forms[2] = {"/lib/modules/%s/kernel/drivers/scsi/%s_conf.o",
                            "/lib/modules/%s/kernel/drivers/addon/kra2200/%s_conf.o"};
    int count = 2;
    // This module has a single location with the .ko suffix, so count drops to 1 and the second
    // form is not tried.
    if (strcmp(module, "kra2xxx") == 0) {
        forms[0] = "/lib/modules/%s/kernel/drivers/scsi/kra2xxx/%s_conf.ko";
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        snprintf(path, kPathSize, forms[i], host.release, module);
        int fd = open(path, flags | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

}  // namespace

// Prints and returns despite its name; callers still have to free their buffers and return an
// error.
void fatalError(const char* path, const char* message)
{
    fprintf(stderr, "%s: %s\n", path, message);
}

void systemError(const char* path, const char* call)
{
    // Saved first because the fprintf calls below may change errno before strerror uses it.
    int error = errno;
    fprintf(stderr, "%s: ", path);
    fprintf(stderr, "%s: %s\n", call, strerror(error));
}

// Gives the index of the first start entry in the buffer, or -1. The bound is written as i +
// kMatchSize <= length so that a buffer shorter than 24 bytes ends the loop at once instead of
// wrapping an unsigned subtraction.
long search(const SD_UINT8* buffer, size_t length)
{
    for (size_t i = 0; i + kMatchSize <= length; ++i) {
        // The one-byte test for the leading \a spares the memcmp at most positions. Next must be
        // 64 and the word 0 as well, so the name text alone is not taken for a table.
        if (buffer[i] == 0x07 && memcmp(buffer + i, kStartName, kNameSize) == 0 &&
            NextOf(buffer + i) == kStartNext && GetLe32(buffer + i + kWordOffset) == 0)
            return static_cast<long>(i);
    }
    return -1;
}

// Stops at the first start entry, so the list gets at most one table. Finding none still returns 0
// and leaves *tables as the caller set it; openProgram sets it to NULL beforehand.
int findTables(int fd, const char* path, KrConfTable** tables)
{
    // The last 23 bytes of a chunk are carried into the next one. A start entry split over the
    // boundary has at most 23 of its 24 bytes in the first part, so it is seen whole after the
    // next read, while a complete one was already found.
    const size_t keep = kMatchSize - 1;
    // Chunks of kChunk bytes; a smaller regular file is read in one chunk of its size.
    size_t chunk = kChunk;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<SD_UINT64>(st.st_size) < kChunk)
        chunk = std::max<size_t>(static_cast<size_t>(st.st_size), 1);
    SD_UINT8* buffer = static_cast<SD_UINT8*>(malloc(keep + chunk));
    if (buffer == NULL) {
        fatalError(path, "Memory allocation failed");
        return 1;
    }
    size_t kept = 0;
    off_t fileOffset = 0;  // file offset of buffer[kept]
    for (;;) {
        ssize_t n = pread(fd, buffer + kept, chunk, fileOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            systemError(path, "read");
            free(buffer);
            return 1;
        }
        if (n == 0)
            break;
        size_t length = kept + static_cast<size_t>(n);
        long at = search(buffer, length);
        if (at >= 0) {
            // calloc leaves name, bytes and next NULL, so closeProgram can free the table even if
            // readTable fails on it.
            KrConfTable* table = static_cast<KrConfTable*>(calloc(1, sizeof(KrConfTable)));
            if (table == NULL) {
                fatalError(path, "Memory allocation failed");
                free(buffer);
                return 1;
            }
            // The kept bytes lie before fileOffset in the file. With fileOffset 3002176, kept 23
            // and at 5 the table starts at 3002176 - 23 + 5 = 3002158.
            table->offset = fileOffset - static_cast<off_t>(kept) + at;
            *tables = table;
            break;
        }
        fileOffset += n;
        kept = length < keep ? length : keep;
        // memmove, because the ranges overlap when little was read: with length 30, bytes 7 to 29
        // move to 0 to 22.
        memmove(buffer, buffer + length - kept, kept);
    }
    free(buffer);
    return 0;
}

// Loads the table from its start entry, follows the next distances to the end entry and checks
// both ends. On success the table owns the bytes and a name; after a failure closeProgram releases
// whatever the table already holds.
int readTable(int fd, const char* path, KrConfTable* table)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        systemError(path, "fstat");
        return 1;
    }
    // Bytes the file really has from the table on. The walk below checks against this and not
    // against the buffer size, which may include zero fill.
    size_t available = st.st_size > table->offset ? static_cast<size_t>(st.st_size - table->offset) : 0;
    // Entries must lie inside the file; the start entry's checks read up to its magic value, as
    // zeros past the end of a shorter file.
    size_t size = std::min(kChunk, std::max(available, kValueOffset + sizeof(kStartValue)));
    SD_UINT8* bytes = static_cast<SD_UINT8*>(malloc(size));
    if (bytes == NULL) {
        fatalError(path, "Memory allocation failed");
        return 1;
    }
    const char* problem = NULL;
    bool readFailed = !ReadAt(fd, table->offset, bytes, size);
    if (readFailed)
        problem = "read";
    else if (memcmp(bytes, kStartName, kNameSize) != 0)
        problem = "Bad table magic name";
    else if (memcmp(bytes + kValueOffset, kStartValue, sizeof(kStartValue)) != 0)
        problem = "Bad table magic value";
    else if (NextOf(bytes) <= 33)
        problem = "Bad next value or variable in table";
    size_t at = 0;
    // An entry with a next of zero or less ends the walk. Before at moves on, the checks make sure
    // that 28 bytes of the new entry are in the file and in the buffer, so its next and first
    // value word can be read.
    while (problem == NULL && NextOf(bytes + at) > 0) {
        size_t next = at + static_cast<size_t>(NextOf(bytes + at));
        if (next + kEntryHeader > available) {
            problem = "Bad end of table";  // the entry lies in the zeros past the file's end
            break;
        }
        if (next + kEntryHeader > size) {
            // Rounds up to a multiple of kChunk: a need of 3002200 bytes gives 6004352. On failure
            // realloc leaves the old block alone, so bytes stays valid for the free below.
            size_t grown = (next + kEntryHeader + kChunk - 1) / kChunk * kChunk;
            SD_UINT8* larger = static_cast<SD_UINT8*>(realloc(bytes, grown));
            if (larger == NULL) {
                problem = "Cannot reallocate table";
                break;
            }
            bytes = larger;
            // Reads just the added part; the bytes before size are already in place.
            readFailed = !ReadAt(fd, table->offset + static_cast<off_t>(size), bytes + size, grown - size);
            size = grown;
            if (readFailed) {
                problem = "read";
                break;
            }
        }
        at = next;
    }
    if (problem == NULL && (!NameIs(bytes + at, kEndName) || GetLe32(bytes + at + kValueOffset) != 0))
        problem = "Bad end of table";
    if (problem != NULL) {
        // A failed read is reported with errno, so no call that could change errno may come
        // between ReadAt and this point.
        if (readFailed)
            systemError(path, problem);
        else
            fatalError(path, problem);
        free(bytes);
        return 1;
    }
    table->bytes = bytes;
    // Length is the offset of the end entry, so the end entry itself lies outside the range that
    // lookups and the write back cover.
    table->length = at;
    const SD_UINT8* id = bytes + kStartNext;
    // The table's name is the value of the entry at offset 64. If that entry is the end entry, has
    // another name or does not fit before the end, the table is called "unknown".
    size_t idSpace = static_cast<size_t>(kStartNext) < at && NextOf(id) > 0 ? static_cast<size_t>(NextOf(id)) : 0;
    if (idSpace > kValueOffset && NameIs(id, kIdName) && kStartNext + idSpace <= at)
        table->name = strndup(reinterpret_cast<const char*>(id + kValueOffset), idSpace - kValueOffset);
    else
        table->name = strdup("unknown");
    if (table->name == NULL) {
        fatalError(path, "Memory allocation failed");
        return 1;
    }
    return 0;
}

// Callers must run closeProgram after a failure as well: the descriptor and a partly filled table
// may be left in *fd and *tables. If open fails, *fd is negative and closeProgram skips it.
int openProgram(const char* path, int writable, int* fd, KrConfTable** tables)
{
    *tables = NULL;
    *fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (*fd < 0)
        return 1;
    if (findTables(*fd, path, tables) != 0)
        return 1;
    for (KrConfTable* table = *tables; table != NULL; table = table->next) {
        if (readTable(*fd, path, table) != 0)
            return 1;
    }
    return 0;
}

void closeProgram(int fd, KrConfTable* tables)
{
    if (fd >= 0)
        close(fd);
    while (tables != NULL) {
        KrConfTable* next = tables->next;
        free(tables->name);
        free(tables->bytes);
        free(tables);
        tables = next;
    }
}

KrConfTable* krapi_get_table(const char* modulePath, KrConfTable* tables, const char* name)
{
    for (KrConfTable* table = tables; table != NULL; table = table->next) {
        if (table->name != NULL && strcmp(table->name, name) == 0)
            return table;
    }
    fprintf(stderr, "%s: Configuration table \"%s\" does not exist\n", modulePath, name);
    return NULL;
}

// The result points into table->bytes, so writing through it changes the table, and it dies with
// closeProgram. The search starts at 64, behind the start entry.
SD_UINT8* findEntry(const KrConfTable* table, const char* name)
{
    // An empty name is refused because strncmp would match it with an entry whose name starts with
    // a terminator.
    if (table->bytes == NULL || *name == '\0')
        return NULL;
    size_t at = static_cast<size_t>(kStartNext);
    while (at + kValueOffset <= table->length && NextOf(table->bytes + at) > 0) {
        SD_UINT8* entry = table->bytes + at;
        if (NameIs(entry, name))
            return entry;
        at += static_cast<size_t>(NextOf(entry));
    }
    return NULL;
}

SD_UINT32 krapi_get_total_space(const KrConfTable* table)
{
    return static_cast<SD_UINT32>(table->length);
}

// Returns 0 on success and 1 without an option entry. The text buffer must hold
// FO_OPTION_TEXT_SIZE bytes; longer values are cut to one byte less and terminated.
int krapi_get_opt_table_val(const KrConfTable* table, char* text)
{
    const SD_UINT8* entry = findEntry(table, FO_CONF_OPTION);
    // A next below 24 would make the subtraction that follows wrap to a huge size.
    if (entry == NULL || NextOf(entry) < static_cast<SD_INT32>(kValueOffset))
        return 1;
    size_t space = static_cast<size_t>(NextOf(entry)) - kValueOffset;
    size_t room = table->length - static_cast<size_t>(entry - table->bytes) - kValueOffset;
    if (space > room)
        space = room;
    if (space > FO_OPTION_TEXT_SIZE - 1)
        space = FO_OPTION_TEXT_SIZE - 1;
    size_t length = strnlen(reinterpret_cast<const char*>(entry + kValueOffset), space);
    memcpy(text, entry + kValueOffset, length);
    text[length] = '\0';
    return 0;
}

int krapi_get_opt_vals(const char* module, char* text)
{
    if (!FoModuleNameValid(module))
        return 1;
    char path[kPathSize];
    if (!FindModuleFile(module, O_RDONLY, path))
        return 1;
    int fd = -1;
    KrConfTable* tables = NULL;
    int result = 1;
    if (openProgram(path, 0, &fd, &tables) == 0) {
        if (tables == NULL)
            fputs("No configuration tables are present\n", stdout);
        // Ends at the first table that yields an option value; result stays 1 if none does.
        for (KrConfTable* table = tables; table != NULL && result != 0; table = table->next)
            result = krapi_get_opt_table_val(table, text);
    }
    closeProgram(fd, tables);
    return result;
}

// Copies the option file into the table's option entry in memory, then lays the changed table over
// a full copy of the module and replaces the module file. Nothing is written to disk before the
// size checks have passed.
int krapi_set_opt_table_vals(int fd, const char* modulePath, KrConfTable* table, const char* optionPath)
{
    std::string options;
    FILE* file = fopen(optionPath, "r");
    if (file == NULL) {
        fprintf(stderr, "kra_opts: unable to load conf file (%s)!!!\n", optionPath);
        return 1;
    }
    fclose(file);
    struct stat st;
    if (stat(optionPath, &st) == 0 && static_cast<SD_UINT64>(st.st_size) > krapi_get_total_space(table)) {
        fprintf(stderr, "kra_opts: reduce conf file size --  (max=%d)!!!\n",
                static_cast<int>(krapi_get_total_space(table)));
        return 1;
    }
    if (!FoReadFile(optionPath, krapi_get_total_space(table), &options)) {
        fputs("kra_opts: unable to read conf data!!!\n", stderr);
        return 1;
    }
    SD_UINT8* entry = findEntry(table, FO_CONF_OPTION);
    if (entry == NULL) {
        fprintf(stderr, "%s: configuration name \"%s\" undefined\n", modulePath, FO_CONF_OPTION);
        return 1;
    }
    size_t length = strnlen(options.c_str(), options.size());
    // The value needs room for its terminator. With a next of 124 there are 100 value bytes: 99
    // characters give 123 and pass, 100 give 124 and are refused.
    if (length + kValueOffset >= static_cast<size_t>(NextOf(entry))) {
        fatalError(modulePath, "Insufficient room in table for specified config values");
        return 1;
    }
    memcpy(entry + kValueOffset, options.c_str(), length + 1);
    // The patched module goes in whole through a new file; the old one stays until the rename.
    struct stat module;
    if (fstat(fd, &module) != 0) {
        systemError(modulePath, "fstat");
        return 1;
    }
    std::string content(static_cast<size_t>(module.st_size), '\0');
    if (!ReadAt(fd, 0, reinterpret_cast<SD_UINT8*>(&content[0]), content.size())) {
        systemError(modulePath, "read");
        return 1;
    }
    if (static_cast<size_t>(table->offset) + table->length > content.size()) {
        fatalError(modulePath, "Short write");
        return 1;
    }
    memcpy(&content[static_cast<size_t>(table->offset)], table->bytes, table->length);
    if (!FoReplaceFile(modulePath, content, NULL)) {
        systemError(modulePath, "write");
        return 1;
    }
    return 0;
}

// The options are taken from /etc/MODULE.conf, so that file must hold the new text before the
// call; FoSetDataToPersistentStorage saves it first for this reason. For kra2300 the table looked
// up is "kra2300_conf".
int krapi_set_opt_vals(const char* module, const char* text)
{
    (void)text;
    if (!FoModuleNameValid(module))
        return 1;
    char path[kPathSize];
    if (!FindModuleFile(module, O_RDWR, path))
        return 1;
    int fd = -1;
    KrConfTable* tables = NULL;
    int result = 1;
    if (openProgram(path, 1, &fd, &tables) == 0) {
        char name[64];
        snprintf(name, sizeof(name), "%s_conf", module);
        KrConfTable* table = krapi_get_table(path, tables, name);
        char optionPath[64];
        snprintf(optionPath, sizeof(optionPath), "/etc/%s.conf", module);
        if (table != NULL)
            result = krapi_set_opt_table_vals(fd, path, table, optionPath);
    }
    closeProgram(fd, tables);
    return result;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS, or -1 if fork or
// waitpid fails.
int k_system(const char* command)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(NULL));
        // Reached when the shell could not be started. _exit keeps the child from flushing stdio
        // buffers inherited from the parent, which would print pending output twice.
        _exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}
