// File tests, buffer files and dumps, and the installation directory.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "oss.h"
#include "utils.h"

namespace {
// Holds at most 259 characters and a terminator. As a static it starts zeroed, so
// TolmGetInstallationDir returns an empty string until a path is set.
char g_InstallationDir[260];
}

// Only a regular file counts; a named pipe or a device is never opened in a way that blocks.
int isFileExists(const char* path)
{
    if (path == NULL)
        return 0;
    FILE* file = CoreOpenRegularFile(path, "r", UINT64_MAX);
    if (file == NULL)
        return 0;
    fclose(file);
    return 1;
}

int isDirExists(const char* path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a directory counts as a directory.
    if (path == NULL || stat(path, &info) != 0)
        return 0;
    return S_ISDIR(info.st_mode) ? 1 : 0;
}

int getFileSize(const char* path, SD_UINT32* size)
{
    if (path == NULL || size == NULL)
        return 1;
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return 1;
    // 13 reports a file that was opened but whose size could not be found or does not fit 32 bits;
    // 1 reports bad arguments or a failed open. *size is written on success alone.
    int result = 13;
    if (fseek(file, 0, SEEK_END) == 0) {
        long end = ftell(file);
        // ftell returns a negative value on failure. The upper limit keeps a file of exactly 4 GiB
        // from being reported as 0 bytes.
        if (end >= 0 && static_cast<unsigned long>(end) <= 0xFFFFFFFFul) {
            *size = static_cast<SD_UINT32>(end);
            result = 0;
        }
    }
    fclose(file);
    return result;
}

char* GetFileExtension(const char* name, char* ext, size_t extSize)
{
    if (ext != NULL && extSize > 0)
        ext[0] = '\0';
    // The last dot decides: "a.tar.gz" gives "gz" and "name." gives an empty extension. Without a
    // dot the result is NULL and ext is left empty.
    const char* dot = name != NULL ? strrchr(name, '.') : NULL;
    if (dot == NULL || ext == NULL || extSize == 0)
        return NULL;
    snprintf(ext, extSize, "%s", dot + 1);
    return ext;
}

int CheckFileExtension(const char* a, const char* b)
{
    // Folds the several failure codes of striscmp into -1. Two empty extensions do not match,
    // since striscmp rejects empty text.
    return striscmp(a, b) == 0 ? 0 : -1;
}

int saveBufferToFile(const SD_UINT8* buf, SD_UINT32 size, const char* path)
{
    if (buf == NULL || path == NULL)
        return 1;
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return 1;
    fwrite(buf, 1, size, file);
    fclose(file);
    return 0;
}

// Writes the buffer, clears it and fills it again from the file, judging both steps by their byte
// counts. buf must therefore be writable, and its data are lost if the file cannot be opened
// again.
int DumpToFile(void* port, SD_UINT8* buf, SD_UINT32 size, const char* path)
{
    (void)port;
    if (buf == NULL || path == NULL)
        return -1;
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to open file %s for saving!", path);
        return -1;
    }
    size_t written = fwrite(buf, 1, size, file);
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here; a
    // failed close is treated as a short write.
    if (fclose(file) != 0 && written == size)
        written = 0;
    CoreLogMessage(CORE_MSG_DEBUG, "Number of bytes written %d", static_cast<int>(written));
    if (written != size) {
        CoreLogMessage(CORE_MSG_ERROR, "Not enough space !");
        return -1;
    }
    memset(buf, 0, size);
    file = fopen(path, "rb+");
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "Failed to open file %s for reading!", path);
        return -1;
    }
    size_t readBack = fread(buf, 1, size, file);
    fclose(file);
    CoreLogMessage(CORE_MSG_DEBUG, "Number of bytes read %d", static_cast<int>(readBack));
    if (readBack != size) {
        CoreLogMessage(CORE_MSG_ERROR, "File is corrupted!");
        return -1;
    }
    return 0;
}

void HexDump(const SD_UINT8* buf, SD_UINT32 len)
{
    printf("          ");
    for (int column = 0; column < 16; ++column)
        printf("%02x ", column);
    printf("\n");
    // A NULL buffer skips the rows, leaving the column header and the closing offset.
    for (SD_UINT32 offset = 0; buf != NULL && offset < len; offset += 16) {
        SD_UINT32 count = len - offset < 16 ? len - offset : 16;
        printf("%08x    ", offset);
        for (SD_UINT32 i = 0; i < count; ++i)
            printf("%02X ", buf[offset + i]);
        for (SD_UINT32 i = 0; i < 17 - count; ++i)
            printf(" ");
        for (SD_UINT32 i = 0; i < count; ++i) {
            // Bytes outside the printable ASCII range become dots, so control characters cannot
            // upset the terminal.
            SD_UINT8 c = buf[offset + i];
            printf("%c", (c >= 0x20 && c <= 0x7E) ? c : '.');
        }
        printf("\n");
    }
    // Rounds the length up to a full row: 20 bytes end at 000020, which is 32.
    printf("%06x  \n", (len + 15u) & ~15u);
}

int GetEnterKeystroke()
{
    int c;
    // c is an int so that EOF differs from every character; testing for it ends the loop when
    // input is closed.
    while ((c = getchar()) != '\n' && c != EOF) {
    }
    // Drops terminal input typed ahead, so that it does not answer the next prompt.
    tcflush(STDIN_FILENO, TCIFLUSH);
    return 0;
}

const char* OSSGetDirPath()
{
    return OSSGetConfigPath();
}

int TolmSetInstallationDir(const char* path, size_t len)
{
    if (path == NULL)
        return -1;
    // Reads at most len characters, so path needs no terminator within that length. A longer path
    // is cut to 259 characters to leave room for the terminator.
    size_t keep = strnlen(path, len);
    if (keep >= sizeof(g_InstallationDir))
        keep = sizeof(g_InstallationDir) - 1;
    memcpy(g_InstallationDir, path, keep);
    g_InstallationDir[keep] = '\0';
    return 0;
}

const char* TolmGetInstallationDir()
{
    // Hands out the shared buffer itself, so its text changes with the next
    // TolmSetInstallationDir.
    return g_InstallationDir;
}
