// Adapter entry list of the front end.
#include "adapterlist.h"

namespace {
AdapterEntryList g_AdapterList = {0, nullptr, nullptr};
}

void InitAdapterList()
{
    g_AdapterList.count = 0;
    g_AdapterList.first = nullptr;
    g_AdapterList.last = nullptr;
}

SD_INT32 RemoveAllAdaptersFromAdapterList()
{
    InitAdapterList();
    return 0;
}
