// The default update (version-control file, then every adapter) and the update from a named file.
#include "updateops.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cmdline.h"
#include "corelog.h"
#include "fcboardcfg.h"
#include "namedimage.h"
#include "preloadupdate.h"
#include "tamselboardcfg.h"
#include "templatelang.h"
#include "tolm.h"
#include "updateengine.h"
#include "utils.h"
#include "vdxboardcfg.h"
#include "versioncontrol.h"
#include "workinglist.h"

namespace {

const size_t kPathSize = 260;

bool TemplateDone(SD_INT32 status)
{
    return status == 0 || status == 214 || status == 215;
}

// A template region write of the default update that failed, and the kind of region.
struct FailedTemplateWrite {
    TemplateWriteFailure port;
    const char* kind;
};

void takeWriteFailures(const char* kind, std::vector<FailedTemplateWrite>& failed)
{
    for (const TemplateWriteFailure& port : TakeTemplateWriteFailures())
        failed.push_back({port, kind});
}

// The four configuration templates; their results only reach the debug log, the region writes that
// failed are collected in failed.
void ApplyConfigurationTemplates(std::vector<FailedTemplateWrite>& failed)
{
    TakeTemplateWriteFailures();
    SD_INT32 status = UpdateVDXBoardConfigFromFileToAllHBAs("VDX27BC.dat", 7);
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateVDXBoardConfigFromFileToAllHBAs() return %d", status);
    if (status != 0 && status != 215)
        TolmLogMessage(CORE_MSG_DEBUG, "Unable to update VDX board config!");
    takeWriteFailures("VDX board config", failed);
    if (!TemplateDone(UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3)))
        TolmLogMessage(CORE_MSG_DEBUG, "Unable to update board config!");
    takeWriteFailures("converged board config", failed);
    if (!TemplateDone(UpdateFWPreloadTableToAllHBAs("FWA83xxB.DAT", 3)))
        TolmLogMessage(CORE_MSG_DEBUG, "Unable to update fw preload table!");
    takeWriteFailures("FW preload table", failed);
    if (!TemplateDone(UpdateFCBoardConfigFromFileToAllHBAs("K27FBC.dat", 8)))
        TolmLogMessage(CORE_MSG_DEBUG, "Unable to update FC board config!");
    takeWriteFailures("FC board config", failed);
}

// After the count message: a line per failed template region write; a run that would end 0, 1 or
// 201 then ends 3, since a region may now hold what was not meant.
SD_INT32 reportWriteFailures(const std::vector<FailedTemplateWrite>& failed, SD_INT32 status)
{
    for (const FailedTemplateWrite& f : failed)
        TolmLogMessage(CORE_MSG_WARNING, "Unable to update the %s of HBA instance %d (%s) from its template!", f.kind,
                       f.port.instance, f.port.model);
    if (!failed.empty() && (status == 0 || status == 1 || status == 201))
        return 3;
    return status;
}

}  // namespace

int RunDefaultUpdate()
{
    char path[kPathSize];
    const char* dir = OSSGetDirPath();
    int length = snprintf(path, sizeof path, "%s%s", dir != NULL ? dir : "", VERSION_CONTROL_FILE_NAME);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        vrnxPrint("File name is too long: %s%s!", dir != NULL ? dir : "", VERSION_CONTROL_FILE_NAME);
        return 4;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "Configuration File (%s)", path);
    SD_INT32 status = BuildFlashCtrListFromFile(path);
    if (status == 0) {
        std::vector<FailedTemplateWrite> failed;
        ApplyConfigurationTemplates(failed);
        status = reportWriteFailures(failed, updateOptionROMAllHBAs(NULL, g_updateAllPorts, 1));
    }
    DeleteFlashCtrVersionList();
    return status;
}

int RunUpdateFromFile()
{
    char file[256];
    if (strlen(FileName) >= sizeof file) {
        vrnxPrint("File name is too long: %s!", FileName);
        return 1;
    }
    memcpy(file, FileName, strlen(FileName) + 1);
    if (g_AdapterInputType == ADAPTER_INPUT_ALL)
        return DoFlashUpdateAllAdaptersFromFile(file, 1, g_AdapterFamilyType, g_updateAllPorts);
    DUZDevice* port = g_AdapterInputType == ADAPTER_INPUT_NUMBER ? FindDeviceInDeviceListByDeviceNumber(hbaNumber)
                                                                 : FindDeviceInDeviceListByDeviceWWPN(hbaWWPN);
    if (port == NULL) {
        TolmLogMessage(CORE_MSG_INFO, "Kestra HBA not found!");
        return 8;
    }
    return DoFlashUpdateAdapterPortFromFile(port, file, 1, g_AdapterFamilyType, g_updateAllPorts, 1, 1);
}
