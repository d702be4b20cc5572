// Update from an image file named on the command line ("/b"), without the version-control file.
#include "namedimage.h"

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "adapterentry.h"
#include "chiptype.h"
#include "corelog.h"
#include "devicelist.h"
#include "flowskeleton.h"
#include "hbaquery.h"
#include "regionio.h"
#include "tolm.h"
#include "updateengine.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Lower-cases the serial so that the written set ignores letter case just as SameSerial does. The
// cast to unsigned char is needed because tolower is undefined for negative char values.
std::string SerialKey(const char* serial)
{
    std::string key(serial);
    for (char& c : key)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return key;
}

bool SameSerial(const char* a, const char* b)
{
    // An empty serial matches nothing, not even another empty one, so two ports without a serial
    // are not taken for one adapter.
    return a[0] != '\0' && b[0] != '\0' && striscmp(a, b) == 0;
}

// State of the walk over the working list.
struct Walk {
    char previous[ADAPTER_SERIAL_SIZE] = "";
    char current[ADAPTER_SERIAL_SIZE] = "";
    bool done = false;                 // the current adapter was written
    std::set<std::string> written;     // adapters written earlier in the walk
    bool anyUpdated = false;
    bool failed = false;
    bool reboot = false;
};

// Whether the walk hands this port on.
bool TakePort(Walk& w, DUZDevice* port, SD_INT32 allPorts)
{
    // A physical port reads its own serial. When it differs from the previous port's, done is
    // worked out afresh from the written set; otherwise done keeps what the last write left. With
    // allPorts 0 and ports in the order A, A, B, A, a good write to the first A skips the second
    // through done and the last through the set.
    if (!isVirtualPortHBA(port)) {
        GetAdapterSerialNo(port, w.current);
        if (!SameSerial(w.current, w.previous))
            w.done = w.current[0] != '\0' && w.written.count(SerialKey(w.current)) != 0;
        return allPorts != 0 || !w.done;
    }
    // No serial is read for a virtual port, so current still holds that of the last physical port
    // and the answer follows that adapter's done flag.
    if (!SameSerial(w.current, w.previous)) {
        w.done = false;
        return false;
    }
    return allPorts != 0 || !w.done;
}

}  // namespace

bool FamilyFilterAdmits(SD_UINT32 uHBAFamilyType, SD_INT32 chipType)
{
    // 0 switches the filter off, 3 admits two chip types, and a value without a case admits no
    // adapter.
    switch (uHBAFamilyType) {
    case 0: return true;
    case 1: return chipType == 15;
    case 2: return chipType == 17;
    case 3: return chipType == 21 || chipType == 24;
    case 4: return chipType == 11;
    case 5: return chipType == 12;
    case 7:
    case 8: return chipType == 25;
    case 9: return chipType == 27;
    default: return false;
    }
}

SD_INT32 DoFlashUpdateAdapterPortFromFile(DUZDevice* pDevice, const char* pMBIFileName, SD_UINT16 DisableReset,
                                          SD_UINT32 uHBAFamilyType, SD_INT32 bAllPorts, SD_INT32 WithMainHeader,
                                          SD_INT32 WithMainFooter)
{
    (void)WithMainHeader;
    (void)WithMainFooter;
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 19;
    }
    if (isVirtualPortHBA(pDevice))
        return 19;
    if (!FamilyFilterAdmits(uHBAFamilyType, CoreGetNXCType(pDevice))) {
        vrnxPrint("Skipping flash update on HBA instance %d - %.32s. MBI file does not match with hardware type!",
                  pDevice->DeviceNumber, reinterpret_cast<const char*>(pDevice->DeviceNodeProperty.Model));
        return 19;
    }
    // The count is not handed back; callers learn of a write from the returned status through
    // isUpdateWritten.
    SD_UINT16 written = 0;
    return updateOptionROMSingleHBA(pDevice, pMBIFileName, &written, bAllPorts, DisableReset);
}

SD_INT32 DoFlashUpdateAllAdaptersFromFile(const char* pMBIFileName, SD_UINT16 DisableReset,
                                          SD_UINT32 uHBAFamilyType, SD_INT32 bUpdateAllPorts)
{
    DUZDeviceList* list = GetMyDeviceList();
    if (list->first == NULL || list->count == 0) {
        vrnxPrint("No compatible HBA(s) found in current system !");
        return 8;
    }
    SD_UINT32 size = 0;
    SD_INT32 status = getFileSize(pMBIFileName, &size);
    if (status == 1) {
        vrnxPrint("Failed to open file %s for reading!", pMBIFileName);
        return 1;
    }
    if (status != 0) {
        vrnxPrint("File %s appears to be corrupted!", pMBIFileName);
        return 13;
    }
    Walk w;
    for (DUZDevice* d = list->first; d != NULL; d = d->next) {
        if (TakePort(w, d, bUpdateAllPorts)) {
            // The result is dropped here on purpose of order: only the calls made after this
            // port's write feed w.reboot.
            FlowTakeReboot();
            SD_INT32 result = DoFlashUpdateAdapterPortFromFile(d, pMBIFileName, DisableReset, uHBAFamilyType,
                                                              bUpdateAllPorts, 1, 1);
            if (isUpdateWritten(result)) {
                w.anyUpdated = true;
                // Set only after a write, so with bUpdateAllPorts 0 a failed port leaves the
                // adapter's next port to be tried.
                w.done = true;
                // FlowTakeReboot stands first so that it is called even when w.reboot is already
                // true.
                w.reboot = FlowTakeReboot() || w.reboot || isRebootStatus(result);
                if (w.current[0] != '\0')
                    w.written.insert(SerialKey(w.current));
            } else {
                w.failed = true;
                w.reboot = w.reboot || FlowTakeReboot();
            }
        }
        snprintf(w.previous, sizeof w.previous, "%s", w.current);
    }
    SD_INT32 result = 0;
    // One failed port is enough for 34, even if others were written. That status cannot also carry
    // the reboot request, which is logged instead: 201 from one adapter and 19 from the next give
    // 34 plus the log line.
    if (!w.anyUpdated || w.failed) {
        result = 34;
        if (w.reboot)
            TolmLogMessage(CORE_MSG_INFO, "A reboot is required for the updated HBA(s).");
    } else if (w.reboot) {
        result = 201;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "DoFlashUpdateAllAdaptersFromFile: returns %d", result);
    return result;
}
