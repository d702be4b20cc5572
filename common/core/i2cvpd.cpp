// Flash version record written into the I2C-attached VPD device of a port.
#include <cstdio>

#include "corelog.h"
#include "coreupdate.h"
#include "oss.h"

namespace {

const SD_UINT32 kVpdRegion = 0x14;
const SD_UINT32 kRecordSize = 36;
const SD_UINT16 kVpdDevice = 0xA0;
const SD_UINT32 kRecordOffset = 0x406;
const SD_UINT32 kRecordOptions = 0x1000;
const SD_UINT16 kStatusDevice = 0xE0;
const SD_UINT32 kStatusOptions = 0x1001;
const SD_UINT8 kStatusBit = 0x10;

SD_UINT32 WriteStatus(int handle, SD_UINT16 portNumber, SD_UINT8 value)
{
    SD_UINT32 exitParameter = 0;
    return SDWriteSFPData(handle, portNumber, kStatusDevice, &value, 1, 1, kStatusOptions, &exitParameter);
}

}  // namespace

SD_UINT32 CoreUpdateVersionInI2cVpdOverAll(int handle, SD_UINT16 portNumber, const char* flashVersion,
                                           const char* date, SD_UINT32 region)
{
    // Other regions and a missing or empty version are not errors: nothing is written and 0 comes
    // back, the same as success.
    if (region != kVpdRegion || flashVersion == nullptr || flashVersion[0] == '\0')
        return 0;
    // The fixed text takes 13 characters, which leaves 22 for version and date before snprintf
    // cuts the record. A version of 8 and a date of 10 use 31 bytes; the other 5 stay zero, and
    // all 36 are written.
    SD_UINT8 record[kRecordSize] = {0};
    snprintf(reinterpret_cast<char*>(record), sizeof record, "V:%s,D:%s,A:Y,T:M", flashVersion,
             date != nullptr ? date : "");
    SD_UINT32 exitParameter = 0;
    SD_UINT32 status =
        SDWriteSFPData(handle, portNumber, kVpdDevice, record, kRecordSize, kRecordOffset, kRecordOptions, &exitParameter);
    CoreLogMessage(CORE_MSG_DEBUG, "SDWriteSFPData: update i2c Over ALL flashVersion retStatus = %x\n", status);
    // The status register is touched only after the record has been written.
    if (status != 0)
        return status;
    SD_UINT8 value = 0;
    status = SDReadSFPData(handle, portNumber, kStatusDevice, &value, 1, 0, kStatusOptions, &exitParameter);
    CoreLogMessage(CORE_MSG_DEBUG, "SDReadSFPData: Read the status register:  0x%x retStatus = 0x%x\n", value, status);
    // Bit 4 is cleared and written, then set again after the pause, while the other bits keep
    // their values: 0x35 becomes 0x25, then 0x35. The last write's status is the one returned.
    value = static_cast<SD_UINT8>(value & ~kStatusBit);
    status = WriteStatus(handle, portNumber, value);
    CoreLogMessage(CORE_MSG_DEBUG, "SDWriteSFPData: Write the status register 0x%x retStatus = 0x%x\n", value, status);
    OSSSleep(1);
    value = static_cast<SD_UINT8>(value | kStatusBit);
    status = WriteStatus(handle, portNumber, value);
    CoreLogMessage(CORE_MSG_DEBUG, "SDWriteSFPData: Write the status register 0x%x Final retStatus = 0x%x\n", value,
                   status);
    return status;
}

SD_UINT32 CoreHandleVersionInI2cVpdOverAll(int handle, SD_UINT32 region, const char* flashVersion, const char* date)
{
    // Port 0 is fixed here; the region check is left to the called function.
    return CoreUpdateVersionInI2cVpdOverAll(handle, 0, flashVersion, date, region);
}
