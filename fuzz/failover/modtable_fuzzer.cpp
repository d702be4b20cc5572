// The configuration-module table reader over a module file held in memory: the reader's pread and
// fstat of the module descriptor are answered from the input (linked with --wrap).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foapi_internal.h"

namespace {

int g_module = -1;  // the descriptor standing for the module file
const uint8_t* g_data = nullptr;
size_t g_size = 0;

}  // namespace

extern "C" {

ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
int __real_fstat(int fd, struct stat* st);

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset)
{
    if (fd != g_module || g_module < 0)
        return __real_pread(fd, buffer, count, offset);
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    size_t at = static_cast<size_t>(offset);
    size_t take = at < g_size ? std::min(count, g_size - at) : 0;
    memcpy(buffer, g_data + at, take);
    return static_cast<ssize_t>(take);
}

int __wrap_fstat(int fd, struct stat* st)
{
    if (fd != g_module || g_module < 0)
        return __real_fstat(fd, st);
    memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG | 0644;
    st->st_size = static_cast<off_t>(g_size);
    return 0;
}

int LLVMFuzzerInitialize(int*, char***)
{
    g_module = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The reader's messages are discarded; libFuzzer and the sanitizers keep the real stderr.
    if (FILE* null = fopen("/dev/null", "w"))
        stderr = null;
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;
    KrConfTable* tables = NULL;
    if (g_module >= 0 && findTables(g_module, "module", &tables) == 0) {
        for (KrConfTable* table = tables; table != NULL; table = table->next) {
            if (readTable(g_module, "module", table) != 0)
                break;
            static char text[FO_OPTION_TEXT_SIZE];
            krapi_get_opt_table_val(table, text);
        }
    }
    closeProgram(-1, tables);  // the module descriptor stays open
    return 0;
}

}  // extern "C"
