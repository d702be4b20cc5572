// Listings of the working list: "/l", "/i", "/q", "/pbc" and the "/fdt" loop.
#include "adapterlistings.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashdesc.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "hostinfo.h"
#include "oss.h"
#include "texts.h"
#include "tolm.h"
#include "utils.h"
#include "versioncontrol.h"
#include "versiontests.h"
#include "workinglist.h"

namespace {

// Turns the ports of the working list into printed listings: a short list, a detailed block per
// port, flash image versions, and loops that hand ports to the VDX and flash descriptor code. The
// public functions fetch the list, return 8 when it is empty, and walk it through the next
// pointers, calling OSSInterruptPoint before each port. The helpers in the unnamed namespace
// format fields of the property records into buffers their callers own. Listing lines go out
// through vrnxPrint, diagnostics through TolmLogMessage. The detailed block refreshes the port
// status first, because everything after it reads the port's records.
const char kRule70[] = "----------------------------------------------------------------------";
const char kRule80[] = "--------------------------------------------------------------------------------";
const char kNoAdapterFound[] = "Kestra HBA not found!";
// Buffers for the raw model field add one byte to this for the terminator; buffers for the listing
// model use it as it is and so hold at most 31 characters.
const size_t kModelSize = 32;

// A fixed-size text field of a property record as a terminated string.
template <size_t N>
void fieldText(const SD_UINT8 (&field)[N], char* out, size_t outSize)
{
    // The precision N stops the read at the end of the field, so a field filled to its last byte
    // without a terminator is not overrun. A shorter text ends at its own zero byte, and outSize
    // cuts what does not fit.
    snprintf(out, outSize, "%.*s", static_cast<int>(N), reinterpret_cast<const char*>(field));
}

void rawModel(const DUZDevice* port, char* model, size_t size) { fieldText(port->DeviceNodeProperty.Model, model, size); }

// The model without white space, with "-S" for Moa adapters.
void listingModel(DUZDevice* port, char* model, size_t size)
{
    char raw[kModelSize + 1];
    rawModel(port, raw, sizeof(raw));
    char stripped[kModelSize + 1] = "";
    StripEndWhiteSpace(raw, stripped);
    // The suffix is added only when "-S" occurs nowhere in the stripped model, so it is not
    // doubled. Cutting the model to 29 characters leaves room for the two of "-S" and the
    // terminator in the 32 bytes that callers pass.
    if (isMOAHBA(port) && strstr(stripped, "-S") == NULL)
        snprintf(model, size, "%.29s-S", stripped);
    else
        snprintf(model, size, "%s", stripped);
}

// Maps a speed code to text. Apart from 0x3 for "Auto", the hexadecimal digits of a known code
// read as the decimal speed: 0x16, which is 22 in decimal, gives "16 Gbps", and 0x10 gives "10
// Gbps". New codes must be written in hexadecimal to keep to this.
const char* speedText(SD_UINT16 code)
{
    switch (code) {
    case 0x1: return "1 Gbps";
    case 0x2: return "2 Gbps";
    case 0x3: return "Auto";
    case 0x4: return "4 Gbps";
    case 0x8: return "8 Gbps";
    case 0x10: return "10 Gbps";
    case 0x16: return "16 Gbps";
    case 0x20: return "20 Gbps";
    case 0x32: return "32 Gbps";
    case 0x64: return "64 Gbps";
    case 0x128: return "128 Gbps";
    case 0x256: return "256 Gbps";
    default: return "Unknown";
    }
}

// Reads exactly eight bytes and yields 23 characters, so out needs 24 bytes to hold the whole
// name; a smaller buffer gets a cut text.
void wwnText(const SD_UINT8* wwn, char* out, size_t size)
{
    snprintf(out, size, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5],
             wwn[6], wwn[7]);
}

// A virtual port is numbered by its virtual port ID, any other port by its index on the adapter.
int portNumber(const DUZDevice* port)
{
    return isVirtualPortHBA(port) ? GetVirtualPortID(port) : GetPortIndex(port);
}

// A missing list, a zero count and a missing first port all count as empty, so callers can use
// list->first without a further test.
bool emptyList(DUZDeviceList* list) { return list == NULL || list->count == 0 || list->first == NULL; }

void printListPort(DUZDevice* port, const char* status, SD_INT32 statusWord)
{
    char wwn[32];
    wwnText(port->DevicePortProperty.WWN, wwn, sizeof(wwn));
    // The speed is shown only when GetAdapterStatus returned 0; for any other status the line ends
    // after the status text.
    const char* speed = statusWord == 0 ? speedText(port->DevicePortProperty.PortSpeed) : "";
    const SD_UINT8* w = port->DevicePortProperty.WWN;
    // The virtual port test comes first, so a port that is both virtual and FCoE is listed as a
    // vPort. The FCoE line carries no number, WWPN or status.
    if (isVirtualPortHBA(port))
        vrnxPrint("  vPort %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x (HBA instance %2u) %s %s", portNumber(port),
                  w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], port->DeviceNumber, status, speed);
    else if (isFCOeHBA(port))
        vrnxPrint("  FCoE Engine");
    else
        vrnxPrint("  Port  %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x (HBA %u) %s %s", portNumber(port), w[0],
                  w[1], w[2], w[3], w[4], w[5], w[6], w[7], port->DeviceNumber, status, speed);
}

// Appends at the current end of text, which must already be terminated because strlen finds that
// end. A part that does not fit is cut, and the result stays terminated.
void appendText(char* text, size_t size, const char* part)
{
    size_t used = strlen(text);
    if (used < size)
        snprintf(text + used, size - used, "%s", part);
}

// Builds the speed list from a bit mask, where bit n selects kWords[n]. For example, 0x38 has bits
// 3, 4 and 5 set and gives "4 8 16 Gbps"; a mask of 0 gives just "Gbps".
void speedBitsText(SD_UINT16 bits, char* text, size_t size)
{
    // The order is that of the bits, not of the speeds: bit 2 stands for 10 and bit 3 for 4, so
    // the mask 0x0C prints as "10 4 Gbps". Sorting the words would break the mapping.
    static const char* const kWords[] = {"1 ", "2 ", "10 ", "4 ", "8 ", "16 ", "32 ", "64 "};
    text[0] = '\0';
    TolmLogMessage(CORE_MSG_DEBUG, "Supported Speed=0x%x", bits);
    for (int bit = 0; bit < 8; bit++) {
        int set = (bits >> bit) & 1;
        TolmLogMessage(CORE_MSG_DEBUG, "Supported Speed (bit %d)=%d", bit, set);
        if (set)
            appendText(text, size, kWords[bit]);
    }
    appendText(text, size, "Gbps");
}

// Fills in speeds for chip types 25 to 27 when the driver reports none. The first text is the
// fallback, and the tests below replace it; type 26, for instance, keeps "4 8 16 Gbps".
void defaultSpeeds(DUZDevice* port, SD_INT32 chipType, char* text, size_t size)
{
    snprintf(text, size, "4 8 16 Gbps");
    if (chipType == 25) {
        TolmLogMessage(CORE_MSG_DEBUG, "DevicePortProperty Supported Speed=0x%x",
                       port->DevicePortProperty.SupportedSpeed);
        // These three tests are independent, not a chain, so when more than one holds, the last
        // match decides the text.
        if (isCorsac32GHBA(port) || isSuvanto32GHBA(port))
            snprintf(text, size, "8 16 32 Gbps");
        if (isMezz32GHBA(port))
            snprintf(text, size, port->DeviceChipProperty.SubSystemID == 0x029B ? "32 Gbps" : "16 32 Gbps");
        if (isMezz16GHBA(port))
            snprintf(text, size, "16 Gbps");
    } else if (chipType == 27 && CoreIsTove(port)) {
        snprintf(text, size, "16 32 64 Gbps");
    }
}

// Picks the speed text by chip type: fixed texts for the older types, and the driver's own report,
// where there is one, for types 25 to 27 and for types that no earlier branch names.
void supportedSpeeds(DUZDevice* port, SD_INT32 chipType, char* text, size_t size)
{
    // The answer matters only in the last branches; the fixed texts for the older chip types are
    // used whether or not the driver reports speeds.
    bool reported = isDriverWithSupportedSpeed(port) != 0;
    text[0] = '\0';
    if (chipType == 0) {
        snprintf(text, size, "1 Gbps");
    } else if (chipType >= 1 && chipType <= 7) {
        snprintf(text, size, "1 2 Gbps");
    } else if (chipType == 8 || chipType == 9) {
        snprintf(text, size, "2 Gbps");
    } else if (chipType == 10 || chipType == 11) {
        snprintf(text, size, isKEM4GAdapter(port) ? "1 2 Gbps" : "1 2 4 Gbps");
    } else if (chipType == 12) {
        snprintf(text, size, "2 4 8 Gbps");
    } else if (chipType == 13) {
        snprintf(text, size, "4 Gbps");
    } else if (chipType == 14 || chipType == 15 || chipType == 17) {
        snprintf(text, size, "10 Gbps");
    } else if (chipType == 16 || (chipType >= 18 && chipType <= 21)) {
        // These chip types get an empty value, so the listing shows the label with nothing after
        // it, unlike the "Unknown" of the final branch.
        text[0] = '\0';
    } else if (chipType == 24) {
        snprintf(text, size, is16GN4FCOnlyHBA(port) ? "8 16 Gbps" : "4 8 16 Gbps");
        // This runs after the 8/16 choice above and overrides it.
        if (isNimbraHBA(port))
            snprintf(text, size, "16 Gbps");
    } else if (chipType >= 25 && chipType <= 27) {
        if (reported)
            speedBitsText(port->DevicePortProperty.SupportedSpeed, text, size);
        else {
            TolmLogMessage(CORE_MSG_DEBUG, "Current driver does not have supported speed info. Use default value!");
            defaultSpeeds(port, chipType, text, size);
        }
    } else if (reported) {
        static const char* const kWords[] = {"8 ", "16 ", "32 ", "64 "};
        // Types such as 22, 23 or 28 arrive here, and the settings are asked for one at a time.
        // Only numbers 4 to 7 are queried, hence the bit - 4 index: setting 5 appends "16 ". The
        // appending relies on text having been emptied at the top of the method.
        for (SD_UINT32 bit = 4; bit < 8; bit++)
            if (GetSupportedDataRateSetting(port, bit))
                appendText(text, size, kWords[bit - 4]);
        appendText(text, size, "Gbps");
    } else {
        snprintf(text, size, "Unknown");
    }
}

// Prints two or three version bytes, padding those after the first to two digits: the bytes 3, 7,
// 1 give "3.07.01" with three set and "3.07" without. With three set, v must have at least three
// bytes.
void versionText(char* text, size_t size, const SD_UINT8* v, bool three)
{
    if (three)
        snprintf(text, size, "%d.%02d.%02d", v[0], v[1], v[2]);
    else
        snprintf(text, size, "%d.%02d", v[0], v[1]);
}

// The boot-code version line: EFI on ia64 hosts of the 4 and 8 Gb families, else FCode or BIOS.
void printBootCodeLine(DUZDevice* port, const char* optionRom)
{
    const DEVICENODEPROPERTY& node = port->DeviceNodeProperty;
    if (isHostSystemType("ia64") && Get4GbAnd8GbNXCType(port) >= 1) {
        char efi[16] = "N/A";
        // Bit 0x2 of BIValid tells whether BIEfiVersion holds a version; without it the line keeps
        // "N/A".
        if (node.BIValid & 0x2)
            versionText(efi, sizeof(efi), node.BIEfiVersion, false);
        vrnxPrint("EFI Version                    : %s", efi);
    } else if (isFcodeVersion(optionRom)) {
        vrnxPrint("FCode Version                  : %s", optionRom);
    } else {
        vrnxPrint("BIOS Version                   : %s", optionRom);
    }
}

// The thresholds add up instead of excluding each other: type 4 and below print nothing, type 8
// prints BIOS, FCode, EFI and firmware, and type 25 adds the MPI and VDX lines. A version is
// printed only when its BIValid bit is set; text goes back to "N/A" before each test so that the
// previous version cannot show through.
void printFlashVersions(DUZDevice* port, SD_INT32 chipType, char* optionRom)
{
    const DEVICENODEPROPERTY& node = port->DeviceNodeProperty;
    char text[64];
    if (chipType > 4) {
        // The line is cut to 63 characters: 33 of label and at most 30 of version.
        vrnxPrint("Flash BIOS Version             : %.30s", optionRom);
        snprintf(text, sizeof(text), "N/A");
        // The FCode version has three parts unless Get4GbAnd8GbNXCType returns 1 or more, in which
        // case it has two.
        if (node.BIValid & 0x4)
            versionText(text, sizeof(text), node.BIFCodeVersion, Get4GbAnd8GbNXCType(port) < 1);
        vrnxPrint("Flash FCode Version            : %s", text);
        snprintf(text, sizeof(text), "N/A");
        if (node.BIValid & 0x2)
            versionText(text, sizeof(text), node.BIEfiVersion, false);
        vrnxPrint("Flash EFI Version              : %s", text);
    }
    if (chipType > 7) {
        snprintf(text, sizeof(text), "N/A");
        if (node.BIValid & 0x1)
            versionText(text, sizeof(text), node.BIFwVersion, true);
        vrnxPrint("Flash Firmware Version         : %s", text);
    }
    if (chipType > 24) {
        snprintf(text, sizeof(text), "N/A");
        if (node.BIValid & 0x20)
            versionText(text, sizeof(text), node.BIMpiFwVersion, true);
        vrnxPrint("Flash MPI Firmware Version     : %s", text);
        snprintf(text, sizeof(text), "N/A");
        if (node.BIValid & 0x40)
            versionText(text, sizeof(text), node.BIVdxFwVersion, true);
        vrnxPrint("Flash VDX Firmware Version     : %s", text);
    }
}

void traceFirmwareProperty(DUZDevice* port)
{
    DEVICEFIRMWAREPROPERTY firmware;
    // The status of the query below is not examined, so the record is cleared first; fields the
    // call leaves alone are then logged as zero and not as stack contents.
    memset(&firmware, 0, sizeof(firmware));
    SDGetHbaDeviceFirmwareProperty(port->DeviceHandle, &firmware);
    // Logs only the low 32 bits of the attributes; the last message of this method logs the full
    // value.
    TolmLogMessage(CORE_MSG_DEBUG, "Adapter Fw Attributes=0x%llx",
                   static_cast<unsigned long long>(firmware.FwAttributes & 0xFFFFFFFFull));
    TolmLogMessage(CORE_MSG_DEBUG, "Adapter Extended Fw Attributes=0x%llx",
                   static_cast<unsigned long long>(firmware.ExtFwAttributes));
    TolmLogMessage(CORE_MSG_DEBUG, "Adapter FwAttributes=0x%llx",
                   static_cast<unsigned long long>(firmware.FwAttributes));
}

void printHostNqn(DUZDevice* port)
{
    NVMEHOSTINFO* info = static_cast<NVMEHOSTINFO*>(CoreZMalloc(sizeof(NVMEHOSTINFO)));
    // Without memory the Host NQN line is left out and the rest of the listing goes on.
    if (info == NULL)
        return;
    SD_UINT32 status = SDGetNVMeHostInfo(port->DeviceHandle, 0, info);
    TolmLogMessage(CORE_MSG_DEBUG, "PrintHBAGenInfos: SDGetNVMeHostInfo() return 0x%X (%s)", status,
                   SDGetErrorString(status));
    char nqn[257];
    // The record is read only after a successful query. Any other status prints "N/A", and the
    // record is freed on both paths.
    if (status == 0)
        fieldText(info->HostNQN, nqn, sizeof(nqn));
    else
        snprintf(nqn, sizeof(nqn), "N/A");
    vrnxPrint("Host NQN                       : %s", nqn);
    CoreFree(info);
}

// Prints the opening part of the detailed block. host may be null, which leaves the host name
// blank.
void printIdentity(DUZDevice* port, const HostInformation* host)
{
    vrnxPrint("%s", kRule70);
    vrnxPrint("Host Name                      : %s", host != NULL ? host->HostName : "");
    vrnxPrint("HBA Instance                   : %u", port->DeviceNumber);
    printHostNqn(port);
    // Must stay ahead of listingModel, which copies the model out of the port's record; a later
    // update would not reach the lines below.
    updateModelStrForSingleBIOSHBA(port);
    char model[kModelSize];
    listingModel(port, model, sizeof(model));
    if (isFCOeHBA(port))
        vrnxPrint("CNA Model                      : %s", model);
    else
        vrnxPrint("HBA Model                      : %s", model);
    char description[128] = "";
    GetAdapterDescription(port, description, sizeof(description));
    vrnxPrint("HBA Description                : %s", description);
    // The ID joins the instance number and the listing model, so instance 3 gives "3-" followed by
    // the model, including an added "-S".
    vrnxPrint("HBA ID                         : %u-%s", port->DeviceNumber, model);
    if (isVirtualPortHBA(port))
        vrnxPrint("Virtual Port                   : %d", GetVirtualPortID(port));
    else
        vrnxPrint("HBA Port                       : %d", GetPortIndex(port));
    char wwn[32];
    // The node name comes from the node record and the port name from the port record. One buffer
    // serves both, so each must be printed before the next is formatted.
    wwnText(port->DeviceNodeProperty.WWN, wwn, sizeof(wwn));
    vrnxPrint("Node Name                      : %s", wwn);
    wwnText(port->DevicePortProperty.WWN, wwn, sizeof(wwn));
    vrnxPrint("Port Name                      : %s", wwn);
}

void printVersions(DUZDevice* port, SD_INT32 chipType)
{
    const DEVICENODEPROPERTY& node = port->DeviceNodeProperty;
    // Only chip types 15 and 17 have this line. The address starts as zeros because the outcome of
    // the lookup is not checked.
    if (chipType == 15 || chipType == 17) {
        SD_UINT8 mac[6] = {0};
        GetDeviceMacAddress(port, mac);
        vrnxPrint("ENode MAC Address              : %02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    }
    const SD_UINT8* id = port->DevicePortProperty.PortID;
    vrnxPrint("Port ID                        : %02x:%02x:%02x", id[0], id[1], id[2]);
    // The serial number is taken from the adapter list entry, not from the port; no entry or an
    // empty number prints "Unknown".
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(port);
    vrnxPrint("Serial Number                  : %s",
              entry != NULL && entry->SerialNumber[0] != '\0' ? entry->SerialNumber : "Unknown");
    char raw[40], clean[40];
    fieldText(node.DriverVersion, raw, sizeof(raw));
    CleanStr(raw, clean);
    vrnxPrint("Driver Version                 : %s", clean);
    // Kept apart from clean, which is reused for the firmware version further down while
    // printFlashVersions still needs this text.
    char optionRom[40];
    fieldText(node.OptionRomVersion, raw, sizeof(raw));
    CleanStr(raw, optionRom);
    // Has to run before printBootCodeLine and printFlashVersions, as both print this same buffer.
    getVersion(optionRom);
    printBootCodeLine(port, optionRom);
    if (chipType > 24) {
        char text[32];
        versionText(text, sizeof(text), node.MpiFwVersion, true);
        // Two neighbouring version bytes of 255 mean that the MPI firmware is not running: 255,
        // 255, 255 becomes "255.255.255", which contains the searched text.
        vrnxPrint("Running MPI Firmware Version   : %s", strstr(text, "255.255") != NULL ? "Not Running" : text);
        versionText(text, sizeof(text), node.VdxFwVersion, true);
        vrnxPrint("Running VDX Firmware Version   : %s", text);
    }
    fieldText(node.FirmwareVersion, raw, sizeof(raw));
    CleanStr(raw, clean);
    vrnxPrint("Firmware Version               : %s", clean);
    printFlashVersions(port, chipType, optionRom);
}

void printLinkAndPci(DUZDevice* port, SD_INT32 chipType)
{
    const DEVICEPORTPROPERTY& portProperty = port->DevicePortProperty;
    const CHIPPROPERTY& chip = port->DeviceChipProperty;
    traceFirmwareProperty(port);
    TolmLogMessage(CORE_MSG_DEBUG, "Actual Connection Mode=0x%x", portProperty.ConnectionMode);
    // The connection mode is used twice: here as the mode, and below as the topology, where 1 is
    // "NPort" and 2 is "NLPort". A new mode value needs an entry in both places.
    const char* mode = portProperty.ConnectionMode == 1 ? "Point to Point"
                       : portProperty.ConnectionMode == 2 ? "Loop"
                                                          : "Unknown";
    vrnxPrint("Actual Connection Mode         : %s", mode);
    TolmLogMessage(CORE_MSG_DEBUG, "Actual Data Rate=0x%x", portProperty.PortSpeed);
    vrnxPrint("Actual Data Rate               : %s", speedText(portProperty.PortSpeed));
    char speeds[64];
    supportedSpeeds(port, chipType, speeds, sizeof(speeds));
    vrnxPrint("Supported Speed(s)             : %s", speeds);
    vrnxPrint("Device NXC ID                  : NXC%04x", chip.DeviceID);
    if (chipType >= 15)
        vrnxPrint("Chip Revision                  : %s", GetFCChipVersionMappingStr(chip.ChipType, chipType));
    const char* topology = portProperty.ConnectionMode == 1 ? "NPort"
                           : portProperty.ConnectionMode == 2 ? "NLPort"
                                                              : "Unidentified";
    vrnxPrint("PortType (Topology)            : %s", topology);
    vrnxPrint("Target Count                   : %d", static_cast<int>(port->TargetList.count));
    TolmLogMessage(CORE_MSG_DEBUG, "Number of Bus                  : %d", port->DeviceDriverProperty.NumberOfBus);
    char name[40];
    fieldText(portProperty.DeviceName, name, sizeof(name));
    TolmLogMessage(CORE_MSG_DEBUG, "OS Name                        : %s", name);
    vrnxPrint("PCI Bus Number                 : %d", static_cast<int>(chip.PciBusNumber));
    // PciSlotNumber packs the device number into bits 3 to 7 and the function into bits 0 to 2. A
    // value of 0x21 gives device 4 and function 1.
    vrnxPrint("PCI Device Number              : %d", static_cast<int>((chip.PciSlotNumber & 0xFF) >> 3));
    vrnxPrint("Function Number                : %d", static_cast<int>(chip.PciSlotNumber & 0x7));
    // Both subsystem IDs are read from the port's current NVRAM image, not from the chip record
    // that supplies the other PCI values.
    vrnxPrint("Subsystem Vendor ID            : 0x%04x",
              SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID));
    vrnxPrint("Subsystem Device ID            : 0x%04x",
              SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID));
    if (isPCIExpressHBA(port)) {
        char text[32];
        // Capability and status words share one layout: width in bits 4 to 9, speed code in bits 0
        // to 3. A low byte of 0x83, with the higher bits clear, means width 8 and speed code 3.
        // The capability word gives the maximum, the status word the negotiated value.
        GetPCIWidthString((chip.PcieLinkCap >> 4) & 0x3F, text, sizeof(text));
        vrnxPrint("PCIe Max Bus Width             : %s", text);
        GetPCIWidthString((chip.PcieLinkStat >> 4) & 0x3F, text, sizeof(text));
        vrnxPrint("PCIe Negotiated Width          : %s", text);
        GetPCISpeedString(chip.PcieLinkCap & 0xF, text, sizeof(text));
        vrnxPrint("PCIe Max Bus Speed             : %s", text);
        GetPCISpeedString(chip.PcieLinkStat & 0xF, text, sizeof(text));
        vrnxPrint("PCIe Negotiated Speed          : %s", text);
    }
    char status[64] = "";
    GetAdapterStatus(port, status, sizeof(status));
    vrnxPrint("HBA Status                     : %s", status);
}

}  // namespace

// Prints a one-line title for a port between two rules, and nothing at all for a null port. As in
// the short list, the virtual port test goes before the FCoE test, and an FCoE title has no port
// number, WWPN or PortID.
void PrintHBAHeader(DUZDevice* port)
{
    if (port == NULL)
        return;
    char model[kModelSize];
    listingModel(port, model, sizeof(model));
    const SD_UINT8* w = port->DevicePortProperty.WWN;
    const SD_UINT8* id = port->DevicePortProperty.PortID;
    vrnxPrint("%s", kRule70);
    if (isVirtualPortHBA(port))
        vrnxPrint("HBA Instance %d: %s vPort %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID %02x:%02x:%02x",
                  port->DeviceNumber, model, GetVirtualPortID(port), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                  id[0], id[1], id[2]);
    else if (isFCOeHBA(port))
        vrnxPrint("HBA Instance %d: %s", port->DeviceNumber, model);
    else
        vrnxPrint("HBA Instance %d: %s Port %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID %02x:%02x:%02x",
                  port->DeviceNumber, model, GetPortIndex(port), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], id[0],
                  id[1], id[2]);
    vrnxPrint("%s", kRule70);
}

// Prints a model heading whenever the serial number changes from one port to the next, with the
// ports listed below it. This relies on ports of one adapter being neighbours in the list: serials
// A, B, A would give three headings.
SD_INT32 DisplayAllHBAs()
{
    DUZDeviceList* list = GetMyDeviceList();
    if (emptyList(list)) {
        vrnxPrint("No compatible HBA(s) found in current system !");
        return 8;
    }
    char previousSerial[ADAPTER_SERIAL_SIZE] = "";
    int furtherPorts = 0;
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        OSSInterruptPoint();
        char model[kModelSize];
        listingModel(port, model, sizeof(model));
        char serial[ADAPTER_SERIAL_SIZE] = "";
        GetAdapterSerialNo(port, serial);
        char status[32] = "";
        SD_INT32 statusWord = GetAdapterStatus(port, status, sizeof(status));
        if (strcasecmp(serial, previousSerial) != 0)
            vrnxPrint("HBA Model %s (SN %s):", model, serial);
        else
            furtherPorts++;
        printListPort(port, status, statusWord);
        snprintf(previousSerial, sizeof(previousSerial), "%s", serial);
    }
    vrnxPrint("%s", kRule80);
    // Ports that share the serial of the port before them are taken off the port count to get
    // adapters. Four ports with serials A, A, B, B give 4 - 2 = 2.
    vrnxPrint("Total Kestra HBA(s) : %d", static_cast<int>(list->count) - furtherPorts);
    TolmLogMessage(CORE_MSG_DEBUG, "Total adapter with dual port : %d", furtherPorts);
    return 0;
}

SD_INT32 PrintHBAGenInfos(DUZDevice* port)
{
    if (port == NULL)
        return 0;
    // Comes before any printing so that the sections below show the refreshed state of the port.
    GetHBADevicePortStatus(port);
    HostInformation* host = CreateNewHostInformation();
    // The host record is optional: if it cannot be created, the listing still runs with an empty
    // host name. It is released only after printIdentity has read it.
    if (host != NULL)
        GetHostInformation(host);
    SD_INT32 chipType = CoreGetNXCType(port);
    printIdentity(port, host);
    printVersions(port, chipType);
    printLinkAndPci(port, chipType);
    if (host != NULL)
        DeleteHostInformation(host);
    return 0;
}

SD_INT32 DisplayAllHBAInformation()
{
    DUZDeviceList* list = GetMyDeviceList();
    if (emptyList(list)) {
        // Unlike the short list, which prints its message, an empty list is only logged here.
        TolmLogMessage(CORE_MSG_INFO, "%s", kNoAdapterFound);
        return 8;
    }
    SD_INT32 last = 0;
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        OSSInterruptPoint();
        last = PrintHBAGenInfos(port);
    }
    return last;
}

// Returns 8 for a null port, 10 when memory runs out and 0 otherwise; DisplayAllHBAsMBIVersion
// tells failures from these codes.
SD_INT32 DisplayHBAMBIVersion(DUZDevice* port)
{
    if (port == NULL)
        return 8;
    _FlashCtrVersion* record = static_cast<_FlashCtrVersion*>(CoreZMalloc(sizeof(_FlashCtrVersion)));
    if (record == NULL) {
        vrnxPrint("Memory allocation error!");
        return 10;
    }
    BuildFlashCtrListFromHBA(port, record);
    char model[kModelSize + 1];
    // This listing shows the model as stored, without the stripping and "-S" suffix that
    // listingModel applies.
    rawModel(port, model, sizeof(model));
    char mbi[16];
    const SD_UINT8* m = record->Multiboot;
    // Three zero bytes are taken as no version. Otherwise each byte is padded to two digits, so 2,
    // 10, 5 prints as "02.10.05".
    if (m[0] == 0 && m[1] == 0 && m[2] == 0)
        snprintf(mbi, sizeof(mbi), "N/A");
    else
        snprintf(mbi, sizeof(mbi), "%02d.%02d.%02d", m[0], m[1], m[2]);
    TolmLogMessage(CORE_MSG_DEBUG,
                   "HBA DisplayHBAMBIVersion: HBA %d (%s) ssdid=%s ssvid=%s %d.%02d %d.%02d %d.%02d %d.%02d.%02d %s "
                   "%02d.%02d.%02d",
                   port->DeviceNumber, model, record->SubSysDeviceID, record->SubSysVendorID, record->BIOS[0],
                   record->BIOS[1], record->EFI[0], record->EFI[1], record->FCode[0], record->FCode[1],
                   record->Risc[0], record->Risc[1], record->Risc[2], record->FileName, m[0], m[1], m[2]);
    TolmLogMessage(CORE_MSG_DEBUG, "DisplayHBAMBIVersion: HBA %d - %s MBI version=%s", port->DeviceNumber, model, mbi);
    char wwn[32];
    wwnText(port->DevicePortProperty.WWN, wwn, sizeof(wwn));
    vrnxPrint("%s", kRule70);
    vrnxPrint("HBA Instance                   : %u", port->DeviceNumber);
    vrnxPrint("HBA Model                      : %s", model);
    vrnxPrint("Port Name                      : %s", wwn);
    vrnxPrint("Flash Image (MBI) Version      : %s", mbi);
    CoreFree(record);
    return 0;
}

SD_INT32 DisplayAllHBAsMBIVersion()
{
    DUZDeviceList* list = GetMyDeviceList();
    if (emptyList(list)) {
        TolmLogMessage(CORE_MSG_INFO, "%s", kNoAdapterFound);
        return 8;
    }
    SD_INT32 last = 0;
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        OSSInterruptPoint();
        last = DisplayHBAMBIVersion(port);
        // A failing port gets its own message and the loop goes on. The value returned at the end
        // is that of the last port alone.
        if (last == 8 || last == 10) {
            char model[kModelSize + 1];
            rawModel(port, model, sizeof(model));
            vrnxPrint("Unable to query MBI version of HBA instance %d - %s!", port->DeviceNumber, model);
        }
    }
    return last;
}

SD_INT32 DisplayAllHBAsVDXBCVersion()
{
    DUZDeviceList* list = GetMyDeviceList();
    if (emptyList(list)) {
        TolmLogMessage(CORE_MSG_INFO, "%s", kNoAdapterFound);
        return 8;
    }
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        OSSInterruptPoint();
        DisplayVDXBrdCfgVersionFromAdapter(port);
    }
    return 8;
}

// Runs the descriptor table change once per adapter, for chip type 24 only, and returns the result
// of the last adapter tried.
SD_INT32 ModifyAllHBAsFLashDescriptorTable()
{
    TolmLogMessage(CORE_MSG_DEBUG, "ModifyAllHBAsFLashDescriptorTable: Enter...");
    DUZDeviceList* list = GetMyDeviceList();
    if (emptyList(list)) {
        TolmLogMessage(CORE_MSG_INFO, "%s", kNoAdapterFound);
        return 8;
    }
    // This start value is what the caller gets when the list holds no port of chip type 24.
    SD_INT32 last = 8;
    char previousSerial[ADAPTER_SERIAL_SIZE] = "";
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        OSSInterruptPoint();
        // Skipped ports leave previousSerial untouched, so a port of another type between two
        // ports of one adapter does not cause a second change.
        if (CoreGetNXCType(port) != 24)
            continue;
        char serial[ADAPTER_SERIAL_SIZE] = "";
        GetAdapterSerialNo(port, serial);
        // Further ports with the same serial belong to the adapter just handled, so the change is
        // not repeated for them.
        if (strcasecmp(serial, previousSerial) != 0) {
            last = ModifyFlashDescriptorTableAdapter(port);
            // The results 201 and 430 pass without a message, like 0, but are still returned to
            // the caller.
            if (last != 0 && last != 201 && last != 430) {
                char model[kModelSize + 1];
                rawModel(port, model, sizeof(model));
                vrnxPrint("Unable to modify flash descriptor table of HBA instance %d - %s!", port->DeviceNumber,
                          model);
            }
        }
        snprintf(previousSerial, sizeof(previousSerial), "%s", serial);
    }
    TolmLogMessage(CORE_MSG_DEBUG, "ModifyAllHBAsFLashDescriptorTable: Return %d..", last);
    return last;
}
