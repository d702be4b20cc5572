// Whole-file read, copy and save helpers of the core library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corelog.h"
#include "corememory.h"

namespace {

// Reads, copies and saves whole files, and checks paths and access rights. Reading and copying
// take the size from the open stream, refuse more than this many bytes, and move the data in
// pieces of kPieceSize while counting it. Saving writes a buffer and reads it back into the same
// memory. CoreRestartStrongSwanService uses the permission check here before it runs the reload
// command.
const long kMaxFileSize = 409600000;
const size_t kPieceSize = 1024;

long OpenFileSize(FILE* file)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return -1;
    // LONG_MAX is above kMaxFileSize, so the callers refuse a file whose size had to be capped.
    return info.st_size > LONG_MAX ? LONG_MAX : static_cast<long>(info.st_size);
}

}  // namespace

// Opens an existing regular file of at most maxSize bytes; nothing is created or truncated, as
// open gets neither flag. On failure it returns NULL with errno set, for example EFBIG for a
// larger file.
FILE* CoreOpenRegularFile(const char* path, const char* mode, SD_UINT64 maxSize)
{
    if (path == NULL || mode == NULL) {
        errno = EINVAL;
        return NULL;
    }
    int access = strchr(mode, '+') != NULL ? O_RDWR : O_RDONLY;
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before its type could
    // be checked.
    int fd = open(path, access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat info;
    int error = 0;
    // The tests look at the open descriptor, so replacing the path meanwhile cannot change which
    // file was tested. F_SETFL with 0 takes O_NONBLOCK off again.
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (static_cast<SD_UINT64>(info.st_size) > maxSize)
        error = EFBIG;
    else if (fcntl(fd, F_SETFL, 0) != 0)
        error = errno;
    FILE* file = error == 0 ? fdopen(fd, mode) : NULL;
    if (file == NULL) {
        // No earlier error means fdopen failed, and its errno is saved because close may overwrite
        // it.
        if (error == 0)
            error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

SD_INT32 CoreReadFileToBuffer(SD_UINT8** buffer, const char* fileName, SD_INT32* size)
{
    if (buffer == NULL || fileName == NULL || size == NULL)
        return -1;
    FILE* file = CoreOpenRegularFile(fileName, "rb", UINT64_MAX);
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreGetDumpFile: Could not open file %s!", fileName);
        return -1;
    }
    long length = OpenFileSize(file);
    if (length < 0 || length > kMaxFileSize) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreReadFileToBuffer: Read file %s length %ld too long!", fileName, length);
        fclose(file);
        return -1;
    }
    // An empty file still gets one byte, because CoreZMalloc returns NULL for size 0 and that
    // would be reported as out of memory. The block passes to the caller through buffer.
    SD_UINT8* block = static_cast<SD_UINT8*>(CoreZMalloc(length > 0 ? static_cast<size_t>(length) : 1));
    *buffer = block;
    if (block == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreReadFileToBuffer: Out of Memory.");
        fclose(file);
        return -17;
    }
    long total = 0;
    while (total < length) {
        size_t want = static_cast<size_t>(length - total);
        if (want > kPieceSize)
            want = kPieceSize;
        size_t got = fread(block + total, 1, want, file);
        if (got == 0) {
            if (ferror(file)) {
                CoreLogMessage(CORE_MSG_ERROR, "Failed to read the %s file!", fileName);
                fclose(file);
                return -1;
            }
            break;
        }
        total += static_cast<long>(got);
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreReadFileToBuffer: totalBytes %ld bytes", total);
    if (total == length)
        *size = static_cast<SD_INT32>(length);
    fclose(file);
    return 0;
}

SD_INT32 CoreCopyFile(const char* source, const char* destination)
{
    if (source == NULL || destination == NULL)
        return -1;
    FILE* in = fopen(source, "rb");
    if (in == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreCopyFile: Could not open file %s  !", source);
        return -1;
    }
    long length = OpenFileSize(in);
    if (length < 0 || length > kMaxFileSize) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreCopyFile: read file %s length %ld too long!", source, length);
        fclose(in);
        return -1;
    }
    FILE* out = fopen(destination, "wb");
    if (out == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreCopyFile: Could not open file %s!", destination);
        fclose(in);
        return -1;
    }
    unsigned char piece[kPieceSize];
    long total = 0;
    size_t got;
    // A short write leaves the loop before the piece is counted, so the final comparison fails. A
    // 2500-byte file moves as 1024, 1024 and 452.
    while ((got = fread(piece, 1, sizeof(piece), in)) > 0) {
        if (fwrite(piece, 1, got, out) != got)
            break;
        total += static_cast<long>(got);
    }
    if (ferror(in)) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreCopyFile: Failed to read the %s file!", source);
        fclose(in);
        fclose(out);
        return -1;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreCopyFile: totalBytes %ld bytes", total);
    fclose(in);
    // fclose flushes buffered bytes, so a full disk may show up only here.
    bool closed = fclose(out) == 0;
    return (closed && total == length) ? 0 : -1;
}

SD_INT32 CoreSaveBufferToFile(SD_UINT8* buffer, SD_INT32 size, const char* fileName)
{
    if (buffer == NULL || fileName == NULL || size < 0)
        return -1;
    FILE* file = fopen(fileName, "wb");
    if (file == NULL)
        return -1;
    size_t written = fwrite(buffer, 1, static_cast<size_t>(size), file);
    if (fclose(file) != 0)
        return -1;
    // Clearing first means that whatever the buffer holds afterwards came from the file. Success
    // depends on the two byte counts.
    memset(buffer, 0, static_cast<size_t>(size));
    file = fopen(fileName, "rb+");
    if (file == NULL)
        return -1;
    size_t readBack = fread(buffer, 1, static_cast<size_t>(size), file);
    fclose(file);
    return (written == static_cast<size_t>(size) && readBack == written) ? 0 : -1;
}

// realpath serves as an existence test: the caller gets back its own pointer, not the resolved
// path, or NULL when the path does not resolve.
const char* CoreGetFullPathName(const char* path)
{
    if (path == NULL)
        return NULL;
    char* resolved = realpath(path, NULL);
    if (resolved == NULL)
        return NULL;
    free(resolved);
    return path;
}

// Returns the mode itself when access is granted, 0 for a plain existence check with mode 0, and
// otherwise -1. Mode 6 asks for reading and writing together; 3, 5 and 7 are refused as unknown.
SD_INT32 CoreGetFilePermission(const char* fileName, SD_INT32 mode)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetFilePermission: Enter...");
    SD_INT32 result = -1;
    if (fileName != NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetFilePermission: pFileName=%s", fileName);
        if (access(fileName, F_OK) != 0) {
            CoreLogMessage(CORE_MSG_ERROR, "CoreGetFilePermission: File %s not found!", fileName);
        } else if (mode == 0) {
            result = 0;
        } else if (mode == 1 || mode == 2 || mode == 4 || mode == 6) {
            int how = ((mode & 1) ? X_OK : 0) | ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
            result = access(fileName, how) == 0 ? mode : -1;
        } else {
            CoreLogMessage(CORE_MSG_ERROR, "CoreGetFilePermission: Unknown access mode!");
        }
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetFilePermission: return %d", result);
    return result;
}

SD_INT32 CoreRestartStrongSwanService()
{
    SD_INT32 result = -1;
    // system returns a wait status rather than the exit code, so exit code 1 shows as 256; -1 also
    // stands for a tool that may not be run.
    if (CoreGetFilePermission("/usr/sbin/swanctl", 1) == 1)
        result = system("/usr/sbin/swanctl --reload-settings > /dev/null 2>&1");
    CoreLogMessage(CORE_MSG_DEBUG, "CoreRestartStrongSwanService: return %d", result);
    return result;
}

const char* CoreNeutralize(const char* path)
{
    return path;
}
