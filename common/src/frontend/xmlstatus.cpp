// XML form of the update status output; every line goes through vrnxPrint.
#include "xmlstatus.h"

#include <cstdarg>
#include <cstdio>

#include "adapterentry.h"
#include "devicelist.h"
#include "texts.h"
#include "tolm.h"

namespace {

// Prints the XML status document line by line: each function formats through EmitLine, which hands
// the finished text to vrnxPrint. XML_EmitMainHeader opens the root element and XML_EmitMainFooter
// closes it; the header and footer flags of the status functions let several blocks share one
// root. Nothing records which elements are open, so callers must pair headers with footers
// themselves.
const size_t kLineSize = 256;

void EmitLine(const char* format, ...) KR_PRINTF(1, 2);
void EmitLine(const char* format, ...)
{
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 255 characters plus the terminator.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The text goes out as an argument, not as a format, so a percent sign in a model name or
    // error text is printed as it is.
    vrnxPrint("%s", line);
}

// A null errorText or reboot leaves that element out; a reboot value of 0 is still printed, which
// is why it comes as a pointer.
void EmitStatus(SD_INT32 status, const char* errorText, const SD_INT32* reboot, SD_INT32 header, SD_INT32 footer)
{
    if (header)
        XML_EmitMainHeader(0);
    EmitLine("    <Status> %d </Status>", status);
    if (errorText != NULL)
        EmitLine("    <ErrorMsg> %s </ErrorMsg>", errorText);
    if (reboot != NULL)
        EmitLine("    <Reboot> %d </Reboot>", *reboot);
    if (footer)
        XML_EmitMainFooter();
}

}  // namespace

void XML_EmitMainHeader(SD_INT32 flag)
{
    (void)flag;
    EmitLine("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    EmitLine("<Kestra>");
    EmitLine("    <AppName>%s</AppName>", PROGRAM_NAME);
    EmitLine("    <AppVersion>v%d.%d.%d Build %d</AppVersion>", PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR,
             PROGRAM_VERSION_SUB, PROGRAM_VERSION_BUILD);
}

void XML_EmitMainFooter()
{
    EmitLine("</Kestra>");
}

void XML_EmitHBAHeaderFooter(const DUZDevice* pDevice, SD_INT32 header, SD_INT32 footer)
{
    if (header)
        EmitLine("\t<HBA>");
    // A null device prints just the requested tags, so the same function can open or close a group
    // around several ports.
    if (pDevice != NULL) {
        const SD_UINT8* n = pDevice->DeviceNodeProperty.WWN;
        const SD_UINT8* p = pDevice->DevicePortProperty.WWN;
        // The precision stops reading the model after 32 bytes, so a full field needs no
        // terminator.
        EmitLine("\t<HBA Instance=\"%u\" HBAModel=\"%.32s\" HBAPort=\"%d\" "
                 "WWNN=\"%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\" "
                 "WWPN=\"%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\" />",
                 pDevice->DeviceNumber, reinterpret_cast<const char*>(pDevice->DeviceNodeProperty.Model),
                 GetPortIndex(pDevice), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4],
                 p[5], p[6], p[7]);
    }
    if (footer)
        EmitLine("\t</HBA>");
}

void XML_EmitHBAHeader(const DUZDevice* pDevice)
{
    EmitLine("     <HBA> ");
    // The outer element is already open here, so XML_EmitHBAFooter is due even for a null device.
    if (pDevice == NULL)
        return;
    const SD_UINT8* n = pDevice->DeviceNodeProperty.WWN;
    const SD_UINT8* p = pDevice->DevicePortProperty.WWN;
    EmitLine("        <HBA Port=\"%u\" WWNN=\"%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\"         "
             "WWPN=\"%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\" />",
             pDevice->DeviceNumber, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4],
             p[5], p[6], p[7]);
}

void XML_EmitHBAFooter()
{
    EmitLine("     </HBA> ");
}

void XML_EmitStatusMessage(SD_INT32 status, const char* errorText, SD_INT32 reboot, SD_INT32 header, SD_INT32 footer)
{
    EmitStatus(status, errorText, &reboot, header, footer);
}

void XML_EmitStatusMessageNoRebootOption(SD_INT32 status, const char* errorText, SD_INT32 header, SD_INT32 footer)
{
    EmitStatus(status, errorText, NULL, header, footer);
}
