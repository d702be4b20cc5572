// Calls the stand-in does not serve (congestion management, link speed, target swap, SFP
// writes): counted, answered "not supported".
#include "calls.h"

using namespace vsim;

extern "C" {

SD_UINT32 SDSendSCMMgmt(int Handle, SD_UINT16, SCMHOSTCONFIG *) { return notSupported(Handle, "SDSendSCMMgmt"); }

SD_UINT32 SDSetTargetPlexaLinkSpeed(int Handle, SD_UINT16, SD_UINT16, DESTINATIONADDRESS *, SD_UINT32) {
    return notSupported(Handle, "SDSetTargetPlexaLinkSpeed");
}

SD_UINT32 SDSwapTargetDevice(int Handle, DEVICEINFOENTRY *, DEVICEINFOENTRY *) {
    return notSupported(Handle, "SDSwapTargetDevice");
}

SD_UINT32 SDWriteSFPData(int Handle, SD_UINT16, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT32, SD_UINT32, SD_UINT32 *) {
    return notSupported(Handle, "SDWriteSFPData");
}

}  // extern "C"
