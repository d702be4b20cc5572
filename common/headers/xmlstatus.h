// XML form of the update status output (used only while bXmlOutPut is set).
#pragma once

#include "coretypes.h"

struct DUZDevice;

void XML_EmitMainHeader(SD_INT32 flag);
void XML_EmitMainFooter();
void XML_EmitHBAHeaderFooter(const DUZDevice* pDevice, SD_INT32 header, SD_INT32 footer);
void XML_EmitHBAHeader(const DUZDevice* pDevice);
void XML_EmitHBAFooter();
void XML_EmitStatusMessage(SD_INT32 status, const char* errorText, SD_INT32 reboot, SD_INT32 header, SD_INT32 footer);
void XML_EmitStatusMessageNoRebootOption(SD_INT32 status, const char* errorText, SD_INT32 header, SD_INT32 footer);
