// Adapter entry list of the front end.
#pragma once

#include "coretypes.h"

struct AdapterEntry;

struct AdapterEntryList {
    SD_UINT32 count;
    AdapterEntry* first;
    AdapterEntry* last;
};

void InitAdapterList();
SD_INT32 RemoveAllAdaptersFromAdapterList();
