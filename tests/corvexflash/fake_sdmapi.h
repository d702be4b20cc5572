// A scriptable management library for the unit tests: its calls take the place of the
// stand-in's, whose api_priv_data table they share.
#pragma once

#include <cstdint>
#include <vector>

#include "sdmapi.h"

namespace fake {

struct Port {
    SD_UINT8 nodeWwn[8];
    SD_UINT8 portWwn[8];
    SD_UINT8 portId[3];
    SD_UINT16 interfaceType;
};

struct State {
    std::vector<Port> ports;       // instance n is ports[n]; handle n + 100
    int driverNotReadyAnswers = 0; // SDOpenDevice answers 0x20000071 this often for driverNotReadyInstance
    SD_UINT32 driverNotReadyInstance = 0;
    bool initFails = false;        // krapi_init_ext_ioctl_* answer a failure
    bool ioctlFails = false;       // duz_ioctl fails with errnoValue
    int errnoValue = 0;
    SD_UINT32 headerStatus = 0;    // status the driver writes into the header
    SD_UINT32 detailStatus = 0;
    std::vector<SD_UINT8> answer;  // bytes the driver writes into the answer area
    // Recorded by the calls.
    SD_UINT32 lastCommand = 0;
    bool usedNewHeader = false;
    std::vector<SD_UINT8> lastRequest;
    SD_UINT32 lastResponseLength = 0;
    int ioctlCount = 0;
    int openedHandles = 0;
};

State& state();
// Clears the state and the api_priv_data table.
void reset();
int handleOf(SD_UINT32 instance);

}  // namespace fake
