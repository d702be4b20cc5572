// Calls made only by target, LUN, SCSI, fabric, SFP, congestion and dump code: counted, answered "not supported".
#include "calls.h"

using namespace vsim;

extern "C" {

SD_UINT32 SDSendSCMMgmt(int Handle, SD_UINT16, SCMHOSTCONFIG *) { return notSupported(Handle, "SDSendSCMMgmt"); }

SD_UINT32 SDGetDiscTargetProperty(int Handle, SD_UINT16, SD_UINT16, SD_UINT16, DISCTARGETPROPERTY *) {
    return notSupported(Handle, "SDGetDiscTargetProperty");
}

SD_UINT32 SDGetPortDatabase(int Handle, SD_UINT32, DEVICEINFO *, SD_UINT32) {
    return notSupported(Handle, "SDGetPortDatabase");
}

SD_UINT32 SDGetNVMeTargetInfo(int Handle, DESTINATIONADDRESS *, NVMETGTINFO *) {
    return notSupported(Handle, "SDGetNVMeTargetInfo");
}

SD_UINT32 SDSendScsiInquiryCmdFC(int Handle, DESTINATIONADDRESS *, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32) {
    return notSupported(Handle, "SDSendScsiInquiryCmdFC");
}

SD_UINT32 SDSendScsiReportLunsCmdFC(int Handle, DESTINATIONADDRESS *, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32) {
    return notSupported(Handle, "SDSendScsiReportLunsCmdFC");
}

SD_UINT32 SDSendScsiReadCapacityCmdFC(int Handle, DESTINATIONADDRESS *, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32) {
    return notSupported(Handle, "SDSendScsiReadCapacityCmdFC");
}

SD_UINT32 SDSendScsiPassThruFC(int Handle, DESTINATIONADDRESS *, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32, SD_PUINT8,
                               SD_UINT32, SD_PUINT8, SD_UINT32) {
    return notSupported(Handle, "SDSendScsiPassThruFC");
}

SD_UINT32 SDSetTargetPlexaLinkSpeed(int Handle, SD_UINT16, SD_UINT16, DESTINATIONADDRESS *, SD_UINT32) {
    return notSupported(Handle, "SDSetTargetPlexaLinkSpeed");
}

SD_UINT32 SDSwapTargetDevice(int Handle, DEVICEINFOENTRY *, DEVICEINFOENTRY *) {
    return notSupported(Handle, "SDSwapTargetDevice");
}

SD_UINT32 SDGetPrivStats(int Handle, SD_UINT16, SD_PUINT8, SD_UINT32) { return notSupported(Handle, "SDGetPrivStats"); }

SD_UINT32 SDGetLunQosEnable(int Handle, SD_UINT16, SD_PUINT8) { return notSupported(Handle, "SDGetLunQosEnable"); }

SD_UINT32 SDGetLunQos(int Handle, SD_UINT16, SD_LUN_QOS *, SD_UINT32) { return notSupported(Handle, "SDGetLunQos"); }

SD_UINT32 SDSetLunQos(int Handle, SD_UINT16, SD_LUN_QOS *) { return notSupported(Handle, "SDSetLunQos"); }

SD_UINT32 SDSendCTPassThru(int Handle, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32) {
    return notSupported(Handle, "SDSendCTPassThru");
}

SD_UINT32 SDSendElsEcho(int Handle, SD_UINT16, DESTINATIONADDRESS *, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32 *) {
    return notSupported(Handle, "SDSendElsEcho");
}

SD_UINT32 SDSendElsPassThru(int Handle, SD_UINT16, DESTINATIONADDRESS *, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32 *,
                            SD_UINT32) {
    return notSupported(Handle, "SDSendElsPassThru");
}

SD_UINT32 SDGetSFPData(int Handle, SD_UINT16, SD_PUINT8, SD_UINT32) { return notSupported(Handle, "SDGetSFPData"); }

SD_UINT32 SDGetSFPDataEx(int Handle, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT32) {
    return notSupported(Handle, "SDGetSFPDataEx");
}

SD_UINT32 SDReadSFPData(int Handle, SD_UINT16, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT32, SD_UINT32, SD_UINT32 *) {
    return notSupported(Handle, "SDReadSFPData");
}

SD_UINT32 SDWriteSFPData(int Handle, SD_UINT16, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT32, SD_UINT32, SD_UINT32 *) {
    return notSupported(Handle, "SDWriteSFPData");
}

SD_UINT32 SDGetFwDump(int Handle, SD_UINT16, SD_PUINT8, SD_UINT32 *) { return notSupported(Handle, "SDGetFwDump"); }

SD_UINT32 SDGetMPIFwDump(int Handle, SD_UINT16, SD_PUINT8, SD_UINT32 *) {
    return notSupported(Handle, "SDGetMPIFwDump");
}

SD_UINT32 kra_get_os_device_name_by_handle(int Handle, SD_UINT16, SD_UINT16, char *) {
    return notSupported(Handle, "kra_get_os_device_name_by_handle");
}

}  // extern "C"
