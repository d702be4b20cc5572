// Usage text, version text, host listing and host-type tests.
#include <cstring>

#include "corelog.h"
#include "hostinfo.h"
#include "texts.h"
#include "tolm.h"

// Prints the usage, version and host texts and tests the host's type. The usage text goes out as
// plain typed messages through TolmLogMessage, while the version and host lines go through
// vrnxPrint; both fall silent in quiet mode and both move to the log file while one is open. The
// host functions share a helper that creates and fills a host record, and the function that asked
// for the record must delete it.
int g_bIsIA64Host = 0;

namespace {

// Each entry is sent as its own message, because TolmLogMessage formats into a 256-byte buffer and
// would cut longer text. The logger adds a "\n" after every entry, so one ending in "\r" becomes a
// normal line end and one ending in "\r\n" is followed by an empty line.
const char* const kOptionLines[] = {
    "\r\nOPTIONS:\r\n\n",
    "    Default: Invoked with no parameter\r\n",
    "    Force to write a known firmware version to all HBAs that are currently\r",
    "    down revision.\r\n",
    " /f Write:\r\n",
    "    Force to write a known firmware version to all HBAs (No revision check).\r\n",
    " /e Rewrite:\r\n",
    "    Force to rewrite the firmware to all HBAs that are at revision. Only\r",
    "    HBAs that are down revision will be upgraded. HBAs that are up\r",
    "    revision will be left alone.\r\n",
    " /g Downgrade:\r\n",
    "    Force to downgrade the firmware of HBAs that are up revision to\r",
    "    a current known revision. HBAs that are down revision are upgraded\r",
    "    and HBAs that are at revision will be left alone.\r\n",
    " /l Host Information:\r\n",
    "    Display Host information.\r\n",
    " /i HBA Information:\r\n",
    "    Display general information of all HBAs.\r\n",
    " /q Multiboot Image Version Info:\r\n",
    "    Display Multiboot Image version.\r\n",
    " /v Version infomation:\r\n",
    "    Display application version.\r\n",
    " /s Silent Mode:\r\n",
    "    Suppress all outputs.\r\n",
    " /b <hba instance> | <hba WWPN> <MBI file> [<hba family type>]\r\n",
    "    <hba instance>: Adapter port instance number.\r\n",
    "    <hba WWPN>: Adapter port world wide port name.\r\n",
    "    <MBI file>: Multiboot image file.\t\n",
    "    [hba family type]: Optional\r\n",
    "         If specified, update only adapters that match the hba\r\n",
    "         family model as below.\r\n",
};

const char* const kFamilyLines[] = {
    "               /24xx: Update 24xx FC adapter model type.\r\n",
    "               /25xx: Update 25xx FC adapter model type.\r\n",
    "               /81xx: Update 81xx CNA adapter model type.\r\n",
    "               /82xx: Update 82xx CNA adapter model type.\r\n",
    "               /83xx: Update 26xx/83xx FC/CNA adapter model type.\r\n",
};

const char kFamily27Line[] = "               /27xx: Update 27xx FC adapter model type.\r\n";
const char kFamily28Line[] = "               /28xx: Update 28xx FC adapter model type.\r\n";
const char kRule[] = "----------------------------------------------------------------------";

// Fills a host record; NULL when it cannot be created.
HostInformation* NewFilledHostInformation()
{
    HostInformation* info = CreateNewHostInformation();
    // The caller owns the returned record and must hand it to DeleteHostInformation.
    if (info != NULL)
        GetHostInformation(info);
    return info;
}

}  // namespace

void ShowUsage()
{
    TolmLogMessage(CORE_MSG_PLAIN, "%s\n", "NAME");
    TolmLogMessage(CORE_MSG_PLAIN, "%s - %s\n", PROGRAM_NAME, PROGRAM_TITLE);
    TolmLogMessage(CORE_MSG_PLAIN, "%s\n", "SYNOPSIS");
    TolmLogMessage(CORE_MSG_PLAIN, "%s %s\n", PROGRAM_NAME, "[OPTION]");
    // The text is passed as an argument to "%s" and not as the format, so a percent sign added to
    // a line would print as it stands.
    for (const char* line : kOptionLines)
        TolmLogMessage(CORE_MSG_PLAIN, "%s", line);
    // The family lines must follow the options directly, because they complete the list that the
    // last option line announces with "as below".
    for (const char* line : kFamilyLines)
        TolmLogMessage(CORE_MSG_PLAIN, "%s", line);
    TolmLogMessage(CORE_MSG_PLAIN, "%s", kFamily27Line);
    TolmLogMessage(CORE_MSG_PLAIN, "%s", kFamily28Line);
}

void DisplayVersion()
{
    // One call yields two lines: the format holds the inner line break and vrnxPrint adds the
    // final one. Numbers 1, 2, 3 and build 4 give "v1.2.3 Build 4".
    vrnxPrint("%s\nv%d.%d.%d Build %d", PROGRAM_TITLE, PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR,
              PROGRAM_VERSION_SUB, PROGRAM_VERSION_BUILD);
}

void ShowVersion()
{
    DisplayVersion();
    vrnxPrint("Build Type: Release");
    // Both macros are fixed when this source file is compiled, so a build that does not recompile
    // it keeps the earlier values.
    vrnxPrint("Build Date: %s %s", __DATE__, __TIME__);
}

void ShowHostInfo()
{
    HostInformation* info = NewFilledHostInformation();
    if (info == NULL)
        return;
    vrnxPrint("Host Name                      : %s", info->HostName);
    vrnxPrint("OS Type                        : %s", info->HostType);
    vrnxPrint("OS Version                     : %s", info->HostVersion);
    vrnxPrint("FOAPI                          : %s", info->FoApiVersion);
    vrnxPrint("SDMAPI                         : %s", info->DuzApiVersion);
    vrnxPrint("%s", kRule);
    // Comes after the last print, since the printed values are reached through the record.
    DeleteHostInformation(info);
}

// Looks for word anywhere in the host type, with case respected. An empty word matches every host
// type; a NULL word or a record that could not be created gives 0.
int isHostSystemType(const char* word)
{
    HostInformation* info = NewFilledHostInformation();
    if (info == NULL)
        return 0;
    // The answer is worked out before the record is deleted, because strstr reads text reached
    // through it.
    int found = word != NULL && strstr(info->HostType, word) != NULL;
    DeleteHostInformation(info);
    return found;
}

int isSUNi86PC()
{
    return isHostSystemType("i86pc");
}
