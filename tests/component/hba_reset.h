// Returns the FC-HBA layer to its state before any load.
#pragma once

#include <cstring>

#include "HbaLibrary.h"

inline void ResetHbaLayer()
{
    HBA_FreeLibrary();
    memset(HbaLibraryTable, 0, sizeof(HbaLibraryTable));
    memset(AdapterNameTable, 0, sizeof(AdapterNameTable));
    AdapterNameCount = 0;
}
