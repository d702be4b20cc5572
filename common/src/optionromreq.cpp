// The process-wide user flash request.
#include "optionromreq.h"

#include "corememory.h"

// Keeps one shared request pointer and frees it, clearing it so a repeat call frees nothing.
OptionROMUserRequest* g_ptrOptionROMRequest = nullptr;

void freeUserOptionROMReq()
{
    if (g_ptrOptionROMRequest != nullptr)
        CoreFree(g_ptrOptionROMRequest);
    g_ptrOptionROMRequest = nullptr;
}
