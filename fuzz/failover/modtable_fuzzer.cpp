// The configuration-module table reader over a module file held in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "foapi_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("module", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    int opened = dup(fd);
    KrConfTable* tables = NULL;
    if (opened >= 0 && findTables(opened, "module", &tables) == 0) {
        for (KrConfTable* table = tables; table != NULL; table = table->next) {
            if (readTable(opened, "module", table) != 0)
                break;
            static char text[FO_OPTION_TEXT_SIZE];
            krapi_get_opt_table_val(table, text);
        }
    }
    closeProgram(opened, tables);
    return 0;
}
