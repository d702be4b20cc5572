// Virtual-lane setting of the newest adapter family, read from its NVRAM.
#pragma once

#include "coretypes.h"

struct DUZDevice;

BOOL CoreIsAdapterVirtualLaneEnabled(DUZDevice* device);
