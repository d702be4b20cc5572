// Update engine: the walk over all adapters with the version-control file and the update policy,
// one adapter's refusals and update path, and the run's status.
#include "updateengine.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "coreupdate.h"
#include "devicelist.h"
#include "familyflows.h"
#include "flashcapabilities.h"
#include "flowskeleton.h"
#include "hbaquery.h"
#include "imagesetinfo.h"
#include "regionio.h"
#include "texts.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "versioncontrol.h"
#include "versiontests.h"
#include "wholeimage.h"
#include "workinglist.h"

namespace {

// A write that needs a reboot can be reported as this value or as SDERR_REBOOT_REQUIRED; use
// isRebootStatus to cover both.
const SD_INT32 kReboot = 201;
const SD_UINT32 kFirmwareRegion = 0x01;
const SD_UINT32 kFcoeFirmwareRegion = 0xA4;
// This text and the two below take the device number first and then the model. Calls must keep to
// that order.
const char kNotSupportedText[] = "Flash update is not supported on HBA instance %d - %s!";
const char kNotNeededText[] = "HBA instance %d - %s does not need to be upgraded.";
const char kUnsupportedText[] = "Flash update/save option is unsupported with HBA %d (%s)!";

// Says which ports have their node properties re-read after a write that covers a partner port:
// only the last one written, or each one.
enum Refresh { REFRESH_LAST, REFRESH_EACH };

// One call of updateOptionROMSingleHBA.
struct SingleUpdate {
    DUZDevice* port;
    // Null when the adapter has no second port to be written along with this one.
    DUZDevice* partner;
    const char* file;
    SD_INT32 path;
    // The update type after PromotedUpdateType, so it already takes the all-ports choice into
    // account.
    SD_INT32 type;
    SD_UINT16 reset;
    // Counts ports, not adapters: a port and its partner make 2.
    SD_UINT16 written;
    char model[40];
    char message[256];
};

void Compose(SingleUpdate& u, const char* format, ...) KR_PRINTF(2, 3);
// Only stores the text, cut to 255 characters if longer. updateOptionROMSingleHBA prints it when
// the status is not 0, so a path that refuses composes here and must not print the same text
// itself.
void Compose(SingleUpdate& u, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(u.message, sizeof u.message, format, args);
    va_end(args);
}

void NodeText(const SD_UINT8* field, size_t fieldSize, char* out, size_t outSize)
{
    // The node's fields have a fixed size and may fill it without a terminator, so the precision
    // stops the read at the field's end.
    snprintf(out, outSize, "%.*s", static_cast<int>(fieldSize), reinterpret_cast<const char*>(field));
}

// Whether the port runs under the VMware inbox driver, with which flashing is disabled.
bool IsVMwareInboxPort(const DUZDevice* port)
{
    char driver[40];
    char cleaned[40];
    NodeText(port->DeviceNodeProperty.DriverVersion, sizeof port->DeviceNodeProperty.DriverVersion, driver,
             sizeof driver);
    CleanStr(driver, cleaned);
    return isVMwareSpecificInboxDriver(cleaned) != 0;
}

bool TypeAllowsWrite(SD_INT32 type)
{
    return type == UPDATE_PORT || type == UPDATE_PORT_ALL_PORTS;
}

// Finds the port that has to be written in addition to the given one on adapters with more than
// two ports. It takes the first physical port with the same serial, another WWN and an odd index
// above 2. On an adapter with indexes 1 to 4, a call for port 1 gives port 3, while 2 and 4 fail
// the index test.
DUZDevice* FindPartnerPort(DUZDevice* port)
{
    if (GetNumberOfPortsOnThisHBA(port) <= 2)
        return NULL;
    char serial[ADAPTER_SERIAL_SIZE];
    GetAdapterSerialNo(port, serial);
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        if (d == port || isVirtualPortHBA(d))
            continue;
        char other[ADAPTER_SERIAL_SIZE];
        GetAdapterSerialNo(d, other);
        SD_UINT8 index = GetPortIndex(d);
        if (strcmp(serial, other) == 0 && memcmp(d->DevicePortProperty.WWN, port->DevicePortProperty.WWN, 8) != 0 &&
            index > 2 && index % 2 == 1)
            return d;
    }
    return NULL;
}

// Gives the writers one signature so that WriteWithPartner can handle the port, the partner and
// the reboot request in the same way for each.
typedef SD_INT32 (*PortWriter)(SingleUpdate& u, DUZDevice* port);

SD_INT32 WholeImageWriter(SingleUpdate& u, DUZDevice* port) { return OptionROMRegionUpdate(port, u.file); }
SD_INT32 BootCodeWriter(SingleUpdate& u, DUZDevice* port) { return DoStdBiosUpdate(port, u.file); }
SD_INT32 FlowWriter(SingleUpdate& u, DUZDevice* port)
{
    // The second argument is the online choice. It is fixed to false here; only TwoBankPath can
    // ask for an online update.
    return RunFamilyFlow(u.path, false, port, u.file, u.reset);
}

// Writes the port, then its partner port; a reboot asked by either gives 201.
SD_INT32 WriteWithPartner(SingleUpdate& u, PortWriter write, Refresh refresh)
{
    SD_INT32 status = write(u, u.port);
    // If the first port fails, the partner is left alone and nothing is counted.
    if (!isUpdateWritten(status))
        return status;
    u.written++;
    bool reboot = isRebootStatus(status);
    // Without a partner this port is also the last one, so it is refreshed under either setting.
    if (refresh == REFRESH_EACH || u.partner == NULL)
        UpdateHBADeviceNodeProperty(u.port);
    if (u.partner != NULL) {
        status = write(u, u.partner);
        if (!isUpdateWritten(status)) {
            // The failure status hides that the first port was written and wants a reboot. The
            // note keeps that request for callers, which fetch it with FlowTakeReboot.
            if (reboot)
                FlowNoteReboot();
            return status;
        }
        u.written++;
        reboot = reboot || isRebootStatus(status);
        UpdateHBADeviceNodeProperty(u.partner);
    }
    return reboot ? kReboot : 0;
}

// Writes firmware to this port alone, without its partner. Any status other than 0 and 201 is
// reduced to 34, and the text composed here is what the user sees.
SD_INT32 FirmwareOnlyUpdate(SingleUpdate& u, SD_UINT32 region)
{
    vrnxPrint("Updating Adapter FC FW... ");
    // On these two paths the region passed in is replaced by one of two firmware regions, chosen
    // by the image status mask. A mask of 1 selects SD_REGION_FW1 and any other value
    // SD_REGION_FW2, including the initial 0.
    if (u.path == UPDATE_PATH_CORSAC || u.path == UPDATE_PATH_TOVE) {
        SD_UINT8 mask = 0;
        SD_UINT16 generation = 0;
        GetAdapterFlashActiveRegionInfo(u.port, SD_REGION_IMAGE_STATUS1, &mask, &generation);
        region = mask == 1 ? SD_REGION_FW1 : SD_REGION_FW2;
    }
    SD_INT32 status = RunRegionFlow(u.port, u.file, region);
    if (status == 0 || status == kReboot) {
        vrnxPrint("Firmware update completed successfully (Instance %d - %s)", u.port->DeviceNumber, u.model);
        u.written++;
        return status;
    }
    Compose(u, "Unable to update firmware of HBA %d (%s)!", u.port->DeviceNumber, u.model);
    return 34;
}

bool CorsacOnlinePossible(DUZDevice* port)
{
    SD_UINT64 mask = 0;
    // The order matters: the adapter is asked for its capabilities only if the library supports
    // online updates. A query that succeeds but leaves the mask at 0 still means no.
    return CoreIsOnlineFlashUpdateSupportedSDMAPI() && CheckFlashUpdateCapabilities(port, &mask) == 0 && mask != 0;
}

SD_INT32 TwoBankPath(SingleUpdate& u, SD_UINT32 region)
{
    // The firmware request is served before the update type is looked at, so it also runs for
    // types that TypeAllowsWrite turns down. SingleBankFlowPath tests the type first.
    if (region == kFirmwareRegion)
        return FirmwareOnlyUpdate(u, region);
    if (!TypeAllowsWrite(u.type)) {
        Compose(u, kNotNeededText, u.port->DeviceNumber, u.model);
        return 2;
    }
    bool online = u.path == UPDATE_PATH_CORSAC && CorsacOnlinePossible(u.port);
    // Runs the flow once, for this port. On this path the partner is not written; it only decides
    // whether the port's node properties are refreshed afterwards.
    SD_INT32 status = RunFamilyFlow(u.path, online, u.port, u.file, u.reset);
    if (!isUpdateWritten(status))
        return status;
    u.written++;
    if (u.partner != NULL)
        UpdateHBADeviceNodeProperty(u.port);
    return isRebootStatus(status) ? kReboot : 0;
}

SD_INT32 SingleBankFlowPath(SingleUpdate& u, SD_UINT32 region)
{
    // The type test comes first here, so a firmware-only request is answered with 2 as well when
    // the type does not allow a write.
    if (!TypeAllowsWrite(u.type)) {
        Compose(u, kNotNeededText, u.port->DeviceNumber, u.model);
        return 2;
    }
    if (u.path == UPDATE_PATH_TAMSEL && (region == kFirmwareRegion || region == kFcoeFirmwareRegion))
        return FirmwareOnlyUpdate(u, region);
    return WriteWithPartner(u, FlowWriter, REFRESH_LAST);
}

// Turns the chosen path into a write or a refusal and returns the status for the whole call.
// Refusals made here compose a message first. The choice between 2 and 19 matters to the walk over
// all adapters: UpdateOneAdapter counts 2 as not needing an update and 19 as a failure.
SD_INT32 RunPath(SingleUpdate& u, SD_UINT32 region)
{
    switch (u.path) {
    case UPDATE_PATH_WHOLE_IMAGE:
        if (!TypeAllowsWrite(u.type)) {
            Compose(u, kNotNeededText, u.port->DeviceNumber, u.model);
            return 2;
        }
        return WriteWithPartner(u, WholeImageWriter, REFRESH_LAST);
    case UPDATE_PATH_BOOT_CODE:
    case UPDATE_PATH_BOOT_CODE_OLD:
    case UPDATE_PATH_BOOT_CODE_FIRST:
        if (!TypeAllowsWrite(u.type)) {
            Compose(u, kNotSupportedText, u.port->DeviceNumber, u.model);
            return 19;
        }
        // Only the old boot-code path leaves the first port unrefreshed when a partner follows.
        return WriteWithPartner(u, BootCodeWriter, u.path == UPDATE_PATH_BOOT_CODE_OLD ? REFRESH_LAST : REFRESH_EACH);
    case UPDATE_PATH_OS_DISABLED:
        Compose(u, "Option is currently disabled with this OS/driver!");
        return 20;
    case UPDATE_PATH_UNKNOWN:
        Compose(u, "Unknown adapter type (HBA %d ssvid=0x%04x ssdid=0x%04x)!", u.port->DeviceNumber,
                GetPortNvramVariable(u.port, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID),
                GetPortNvramVariable(u.port, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID));
        return 9;
    case UPDATE_PATH_NOT_SUPPORTED:
    case UPDATE_PATH_ONDRA:
        Compose(u, kNotSupportedText, u.port->DeviceNumber, u.model);
        return 19;
    case UPDATE_PATH_RECHECK: {
        // Asks again without the all-ports promotion. A type that PromotedUpdateType raised to
        // UPDATE_PORT shows its original value here and can still be refused.
        SD_INT32 type = CheckAdapterFlashUpdateStatus(u.port, 0);
        if (TypeAllowsWrite(type))
            return WriteWithPartner(u, WholeImageWriter, REFRESH_LAST);
        if (type == UPDATE_IA64_REFUSED) {
            Compose(u, "Flash update is unsupported with current OS!");
            return 20;
        }
        Compose(u, kNotSupportedText, u.port->DeviceNumber, u.model);
        return 19;
    }
    case UPDATE_PATH_FIRST_GENERATION:
    case UPDATE_PATH_R7V:
    case UPDATE_PATH_TAMSEL:
        return SingleBankFlowPath(u, region);
    case UPDATE_PATH_CORSAC:
    case UPDATE_PATH_TOVE:
        return TwoBankPath(u, region);
    // UPDATE_PATH_VMWARE_INBOX has no case and would end here with 3. In updateOptionROMSingleHBA,
    // RefusePort has normally answered such a port with 120 before a path is chosen.
    default:
        Compose(u, kUnsupportedText, u.port->DeviceNumber, u.model);
        return 3;
    }
}

// Refusals before any path: 0 to go on, else the status (the message is printed).
SD_INT32 RefusePort(DUZDevice* port)
{
    if (isVirtualPortHBA(port)) {
        const SD_UINT8* w = port->DevicePortProperty.WWN;
        vrnxPrint("Option is not available with virtual port HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0],
                  w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return 286;
    }
    SD_UINT8 mode = 0;
    SD_INT32 lockdown = GetAdapterLockdownMode(port, LOCKDOWN_KIND_FW_UPDATE, &mode);
    // These three results are taken as the adapter having no lockdown feature, and the update goes
    // on. Any other failed query refuses the port, since its mode is then unknown: 121 goes on, 5
    // gives 24, and 0 goes on only with mode 0.
    bool noFeature = lockdown == 121 || lockdown == 222 || lockdown == 223;
    if ((lockdown == 0 && mode != 0) || (lockdown != 0 && !noFeature)) {
        char nodeModel[40];
        NodeText(port->DeviceNodeProperty.Model, sizeof port->DeviceNodeProperty.Model, nodeModel, sizeof nodeModel);
        vrnxPrint("Fw lockdown is enabled. Flash update is restricted to HBA instance %d (%s)!", port->DeviceNumber,
                  nodeModel);
        return 24;
    }
    // The inbox driver rules out flashing only for chip types above 11; lower types are not asked
    // for their driver version.
    if (CoreGetNXCType(port) > 11 && IsVMwareInboxPort(port)) {
        vrnxPrint("Option is currently disabled with this OS/driver!");
        return 120;
    }
    return 0;
}

SD_INT32 PromotedUpdateType(DUZDevice* port, SD_INT32 allPorts)
{
    SD_INT32 type = CheckAdapterFlashUpdateStatus(port, 0);
    // These types depend on the port's position or on the all-ports choice. When the caller wants
    // every port they become UPDATE_PORT, so that TypeAllowsWrite lets them through. Types outside
    // the list, such as refusals, stay as they are.
    if (allPorts != 0 && (type == UPDATE_SKIP_SECOND_PORT || type == UPDATE_PORT_ALL_PORTS ||
                          type == UPDATE_SKIP_EVEN_PORT || type == UPDATE_SECOND_PORT_ALL_PORTS ||
                          type == UPDATE_EVEN_PORT_ALL_PORTS || type == UPDATE_ODD_PORT_NOT_ALL_PORTS))
        return UPDATE_PORT;
    return type;
}

// Serial numbers of the adapters a walk has handled (letter case ignored; an empty one never matches).
class SerialSet {
public:
    bool Contains(const char* serial) const { return serial[0] != '\0' && serials_.count(Key(serial)) != 0; }
    void Add(const char* serial)
    {
        // Empty serials are not stored, so each port without a serial is examined on its own.
        if (serial[0] != '\0')
            serials_.insert(Key(serial));
    }

private:
    static std::string Key(const char* serial)
    {
        std::string key(serial);
        for (char& c : key)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return key;
    }
    std::set<std::string> serials_;
};

// Examines one adapter; 10 when memory runs out, else 0.
SD_INT32 UpdateOneAdapter(DUZDevice* port, UpdateCounters* c, SD_INT32 AllPorts, SD_UINT16 DisableReset)
{
    // Counted before any check, so the total also includes adapters that turn out to have no entry
    // in the version-control file. CondenseUpdateCounters compares the other counters with this
    // one.
    c->NoHBAToUpdate++;
    char model[40];
    NodeText(port->DeviceNodeProperty.Model, sizeof port->DeviceNodeProperty.Model, model, sizeof model);
    pFlashCtrVersion fileRecord = static_cast<pFlashCtrVersion>(CoreZMalloc(sizeof(_FlashCtrVersion)));
    pFlashCtrVersion adapterRecord = static_cast<pFlashCtrVersion>(CoreZMalloc(sizeof(_FlashCtrVersion)));
    // One allocation may have succeeded, so both pointers are released before giving up.
    if (fileRecord == NULL || adapterRecord == NULL) {
        CoreFree(fileRecord);
        CoreFree(adapterRecord);
        vrnxPrint("Memory allocation error!");
        return 10;
    }
    GetVersionFromFlashCtrFile(port, fileRecord);
    // An empty subsystem ID in the record is the sign that the file has no entry for this adapter.
    // It counts as not supported and is not a failure.
    if (fileRecord->SubSysDeviceID[0] == '\0' || fileRecord->SubSysVendorID[0] == '\0') {
        TolmLogMessage(CORE_MSG_WARNING, "Unable to find a matched entry for current adapter (HBA instance %d - %s)!",
                       port->DeviceNumber, model);
        c->NoHBANotSupported++;
    } else {
        BuildFlashCtrListFromHBA(port, adapterRecord);
        // Starts as "not needed", so any policy answer other than 1 falls into that branch below
        // without a write.
        SD_INT32 status = 2;
        if (GetFlashUpdatePolicy(port, adapterRecord, fileRecord) == 1) {
            char file[256];
            snprintf(file, sizeof file, "%.*s", static_cast<int>(sizeof fileRecord->FileName), fileRecord->FileName);
            SD_UINT16 written = 0;
            // The result is dropped, so only the calls made after this adapter's update can set
            // RebootRequired.
            FlowTakeReboot();
            status = updateOptionROMSingleHBA(port, file, &written, AllPorts, DisableReset);
        }
        // 2 has two sources: the policy found nothing to do, or RunPath met an update type that
        // allows no write.
        if (status == 2) {
            TolmLogMessage(CORE_MSG_INFO, "Update not needed for HBA %d - %s", port->DeviceNumber, model);
            c->NoHBANotRequireToUpdate++;
        } else if (isUpdateWritten(status)) {
            c->NoHBAUpdated++;
            // The flow's own note and the status are two ways to ask for a reboot, and either is
            // enough.
            if (FlowTakeReboot() || isRebootStatus(status))
                c->RebootRequired = 1;
        } else {
            TolmLogMessage(CORE_MSG_INFO, "Failed to update HBA %d - %s", port->DeviceNumber, model);
            c->NoHBAFailedToUpdate++;
            // An adapter can fail and still need a reboot, for instance when its first port was
            // written and the partner port failed.
            if (FlowTakeReboot())
                c->RebootRequired = 1;
        }
    }
    CoreFree(fileRecord);
    CoreFree(adapterRecord);
    return 0;
}

bool SameSerial(const char* a, const char* b)
{
    // A missing serial equals nothing, so a port without one is examined and not skipped as a
    // repeat.
    return a[0] != '\0' && b[0] != '\0' && striscmp(a, b) == 0;
}

SD_INT32 CompletedStatus(const UpdateCounters* c)
{
    TolmLogMessage(CORE_MSG_INFO, "Updates completed successfully (%d out of %d).", c->NoHBAUpdated, c->NoHBAToUpdate);
    return c->RebootRequired ? kReboot : 0;
}

}  // namespace

bool isUpdateWritten(SD_INT32 status)
{
    // A pending reboot still means that the write took place, so callers should use this and not
    // compare the status with 0.
    return status == 0 || isRebootStatus(status);
}

bool isRebootStatus(SD_INT32 status)
{
    return status == kReboot || static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED;
}

// Reduces the counters to one status; the first test that fits decides. With 3 adapters, 2 updated
// and 1 not needing it give 0 or 201. One updated, one failed and one not needing it give 3 and
// the text "1 out of 2", since adapters without need are left out of that total.
SD_INT32 CondenseUpdateCounters(const UpdateCounters* c)
{
    SD_INT32 status;
    // Has to come first: with no adapters every counter is 0, and the equality test below would
    // report them all as up to date.
    if (c->NoHBAToUpdate == 0) {
        TolmLogMessage(CORE_MSG_WARNING, "This package is not compatible with current adapters in the system.");
        return 6;
    }
    if (c->NoHBAToUpdate == c->NoHBANotRequireToUpdate) {
        TolmLogMessage(CORE_MSG_INFO, "Adapters already have latest firmware version.");
        return 1;
    }
    if (c->NoHBAFailedToUpdate == c->NoHBAToUpdate) {
        TolmLogMessage(CORE_MSG_WARNING, "Unable to update all HBAs (%d out of %d)!", c->NoHBAUpdated,
                       c->NoHBAToUpdate);
        // Possible even though no adapter counts as updated, because a failed adapter may have had
        // one of its ports written.
        if (c->RebootRequired)
            TolmLogMessage(CORE_MSG_INFO, "A reboot is required for the updated HBA(s).");
        return 2;
    }
    if (c->NoHBAUpdated == c->NoHBAToUpdate)
        return CompletedStatus(c);
    if (c->NoHBAFailedToUpdate > 0) {
        TolmLogMessage(CORE_MSG_WARNING, "Unable to update some HBAs (%d out of %d)!", c->NoHBAUpdated,
                       c->NoHBAToUpdate - c->NoHBANotRequireToUpdate);
        status = 3;
    } else if (c->NoHBAUpdated + c->NoHBANotRequireToUpdate == c->NoHBAToUpdate) {
        return CompletedStatus(c);
    } else {
        // Reached when nothing failed but some adapters had no entry in the version-control file;
        // those keep the run from counting as complete.
        status = 3;
    }
    if (c->RebootRequired)
        TolmLogMessage(CORE_MSG_INFO, "A reboot is required for the updated HBA(s).");
    return status;
}

// Handles each adapter once, through its first physical port in the list; further ports are
// reached inside updateOptionROMSingleHBA. The file name passed in is not used, because each
// adapter's file comes from its version-control record.
SD_INT32 updateOptionROMAllHBAs(const char* ROMFileName, SD_INT32 AllPorts, SD_UINT16 DisableReset)
{
    (void)ROMFileName;
    DUZDeviceList* list = GetMyDeviceList();
    if (list->first == NULL) {
        TolmLogMessage(CORE_MSG_INFO, "Kestra HBA not found!");
        return 8;
    }
    UpdateCounters counters;
    memset(&counters, 0, sizeof counters);
    SerialSet handled;
    char previous[ADAPTER_SERIAL_SIZE] = "";
    for (DUZDevice* d = list->first; d != NULL; d = d->next) {
        if (isVirtualPortHBA(d))
            continue;
        char serial[ADAPTER_SERIAL_SIZE] = "";
        GetAdapterSerialNo(d, serial);
        // The set covers ports of one adapter that are not next to each other: in the order A, B,
        // A the second A differs from the previous serial but is already in handled.
        if (!SameSerial(previous, serial) && !handled.Contains(serial)) {
            handled.Add(serial);
            // Only lack of memory ends the walk. Other failures are counted, and the next adapter
            // is still tried.
            if (UpdateOneAdapter(d, &counters, AllPorts, DisableReset) == 10)
                return 10;
        }
        snprintf(previous, sizeof previous, "%s", serial);
    }
    SD_INT32 status = CondenseUpdateCounters(&counters);
    CoreLogMessage(CORE_MSG_DEBUG, "updateOptionROMAllHBAs: retStatus=%d", status);
    return status;
}

SD_INT32 updateOptionROMSingleHBA(DUZDevice* pDeviceToUpdate, const char* ROMFileName, SD_UINT16* NoHBAUpdated,
                                  SD_INT32 AllPorts, SD_UINT16 DisableReset)
{
    // Cleared before any return, so a refused call reports 0 ports.
    if (NoHBAUpdated != NULL)
        *NoHBAUpdated = 0;
    if (pDeviceToUpdate == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    SingleUpdate u;
    // Clearing the bytes gives null pointers, zero counts and an empty message. This works because
    // the struct has only plain members; one with a constructor, such as std::string, would break
    // it.
    memset(&u, 0, sizeof u);
    u.port = pDeviceToUpdate;
    u.file = ROMFileName != NULL ? ROMFileName : "";
    GetUpdateModelText(u.port, u.model, sizeof u.model);
    SD_INT32 refused = RefusePort(u.port);
    // RefusePort has already printed its reason, so this returns without reaching the message
    // print at the end.
    if (refused != 0)
        return refused;
    POptionROMUserRequest request = getUserOptionROMReq();
    // A request to activate the firmware overrides the caller's wish to suppress the reset. It is
    // read before addUserOptionROMRequest is called below.
    u.reset = request != NULL && request->activateFw == 1 ? 0 : DisableReset;
    u.partner = FindPartnerPort(u.port);
    // The length is tested before the name goes into the user request. A name needs room for its
    // terminator, so one of exactly OPTROM_FILE_NAME_SIZE characters is already too long.
    if (strlen(u.file) >= OPTROM_FILE_NAME_SIZE) {
        vrnxPrint("File name is too long: %s!", u.file);
        return 1;
    }
    addUserOptionROMRequest("all", u.file);
    request = getUserOptionROMReq();
    // Without a request the region is 0xFF, which matches neither firmware region and so leads to
    // the full update.
    SD_UINT32 region = request != NULL ? request->Region : 0xFF;
    u.type = PromotedUpdateType(u.port, AllPorts);
    if (u.type == UPDATE_IA64_REFUSED || u.type == UPDATE_NOT_SUPPORTED || u.type == UPDATE_FCOE_FUNCTION ||
        u.type == 19) {
        vrnxPrint(kUnsupportedText, u.port->DeviceNumber, u.model);
        return 3;
    }
    u.path = doNXCCheckForOptionROM(u.port);
    SD_INT32 status = RunPath(u, region);
    // When the partner fails after the first port was written, the count is already 1. It is reset
    // so that a failed call reports no updated port.
    if (!isUpdateWritten(status))
        u.written = 0;
    if (NoHBAUpdated != NULL)
        *NoHBAUpdated = u.written;
    if (status != 0)
        vrnxPrint("%s", u.message);
    return status;
}

// Maps the chip type to the path that RunPath follows. It writes nothing, but it may query the
// port for its NVRAM subsystem IDs or driver version.
SD_INT32 doNXCCheckForOptionROM(DUZDevice* pDevice)
{
    SD_UINT16 revision = 0;
    if (pDevice == NULL || !isAdapterSupported(pDevice, &revision))
        return UPDATE_PATH_NOT_SUPPORTED;
    bool ia64 = isHostSystemType("IA64") || isHostSystemType("ia64");
    switch (CoreGetNXCType(pDevice)) {
    case 0:
    case 14: return UPDATE_PATH_NOT_SUPPORTED;
    case 1: return UPDATE_PATH_BOOT_CODE_FIRST;
    case 2:
    case 3:
    case 4: {
        if (ia64)
            return UPDATE_PATH_OS_DISABLED;
        SD_UINT16 ssdid = GetPortNvramVariable(pDevice, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID);
        SD_UINT16 ssvid = GetPortNvramVariable(pDevice, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID);
        // Vendor and device must match as a pair; 0x0131 with a vendor other than 0x1077 still
        // takes the boot-code path.
        if ((ssdid == 0x0131 && ssvid == 0x1077) || (ssdid == 0x12BA && ssvid == 0x103C)) {
            CoreLogMessage(CORE_MSG_DEBUG, "doNXCCheckForOptionROM: flash update disabled for ssdid=0x%04x ssvid=0x%04x",
                           ssdid, ssvid);
            return UPDATE_PATH_OS_DISABLED;
        }
        return UPDATE_PATH_BOOT_CODE;
    }
    case 5: return UPDATE_PATH_RECHECK;
    case 6:
    case 7: return ia64 ? UPDATE_PATH_OS_DISABLED : UPDATE_PATH_BOOT_CODE_OLD;
    case 8:
    case 9:
    case 10:
    case 11:
    case 13: return UPDATE_PATH_WHOLE_IMAGE;
    case 12: return IsVMwareInboxPort(pDevice) ? UPDATE_PATH_VMWARE_INBOX : UPDATE_PATH_WHOLE_IMAGE;
    case 15: return UPDATE_PATH_FIRST_GENERATION;
    case 17: return UPDATE_PATH_R7V;
    case 21:
    case 24: return UPDATE_PATH_TAMSEL;
    case 25: return UPDATE_PATH_CORSAC;
    case 26: return UPDATE_PATH_ONDRA;
    case 27: return UPDATE_PATH_TOVE;
    default: return UPDATE_PATH_UNKNOWN;
    }
}

SD_INT32 disableOptionROMCmdOnHBA(DUZDevice* pDevice)
{
    SD_UINT16 revision = 0;
    // 19 is also among the values updateOptionROMSingleHBA refuses as an update type, so an
    // unsupported adapter reads as a refusal.
    if (pDevice == NULL || !isAdapterSupported(pDevice, &revision))
        return 19;
    return CheckAdapterFlashUpdateStatus(pDevice, 1);
}

SD_INT32 isWindowsFCoEDriverWithResetDisableSupport(const char* pDriverVersion, SD_INT32 driverType)
{
    if (pDriverVersion == NULL || *pDriverVersion == '\0')
        return 0;
    // Sized for the full input plus a terminator, as CleanStr3 writes through a raw pointer. The
    // resize below cuts the string to the text really written, so that the comparisons see no
    // trailing zeros.
    std::string cleaned(strlen(pDriverVersion) + 1, '\0');
    CleanStr3(pDriverVersion, &cleaned[0]);
    cleaned.resize(strlen(cleaned.c_str()));
    if (cleaned == "9.1.9.39" || cleaned == "9.1.9.46")
        return 1;
    const long kWanted[] = {9, 1, 9};
    size_t fields = 0;
    for (size_t at = 0; at < cleaned.size(); fields++) {
        size_t end = cleaned.find_first_of(".", at);
        if (end == std::string::npos)
            end = cleaned.size();
        long value = strtol(cleaned.substr(at, end - at).c_str(), NULL, 10);
        // The fourth field must be handled before kWanted is indexed, because that array has only
        // three entries. The limit depends on the driver type: build 40 gives 1 for a nonzero type
        // (above 38) and 0 for type 0 (not above 45).
        if (fields == 3)
            return value > (driverType != 0 ? 38 : 45) ? 1 : 0;
        // The first field that differs decides, so later fields are read only while all earlier
        // ones are equal.
        if (value != kWanted[fields])
            return value > kWanted[fields] ? 1 : 0;
        at = end + 1;
    }
    return fields == 1 ? 1 : 0;
}

