// A configuration template of arbitrary text through both line readers, every table builder and
// the firmware data file validator, each over a fixed buffer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devicelist.h"
#include "fcboardcfg.h"
#include "fwareatable.h"
#include "preloadupdate.h"
#include "tamselboardcfg.h"
#include "templatelang.h"
#include "vdxboardcfg.h"

namespace {

const SD_UINT32 kBufferSize = 0x20000;
const SD_UINT16 kDeviceIds[] = {0x2532, 0x8001, 0x8031, 0x2031, 0x2261, 0x2081, 0x8021};

void readLines(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        start = end == std::string::npos ? text.size() : end + 1;
        char line[100];
        snprintf(line, sizeof(line), "%s", piece.c_str());
        char copy[100];
        memcpy(copy, line, sizeof(line));
        SD_INT16 index = parseTamselBoardConfigDataType(line);
        char field[TEMPLATE_CHAR_FIELD_SIZE];
        getBcDataChar(line, getBcDataCharSize(line, index), field, sizeof(field));
        getBcDataNumBufSize(line, getBcDataNumSize(line, index), 0x5A, 3);
        index = parseBcDataType(copy);
        index = parseFwAreaDataType(copy);
        getFwAreaDataChar(copy, getFwAreaDataCharSize(copy, index), field, sizeof(field));
        getFwAreaDataNumBufSize(copy, getFwAreaDataNumSize(copy, index), 0, 0);
        SD_UINT8 bytes[8];
        getFwAreaDataNum(bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        mkdir(FUZZ_TMP, 0755);
        return std::string(FUZZ_TMP) + "/template-" + std::to_string(getpid()) + ".dat";
    }();
    static std::vector<uint8_t> buffer(kBufferSize);
    static DUZDevice port;
    if (size == 0)
        return 0;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return 0;
    fwrite(data + 1, 1, size - 1, file);
    fclose(file);
    readLines(data + 1, size - 1);
    memset(&port, 0, sizeof(port));
    port.DeviceChipProperty.DeviceID = kDeviceIds[data[0] % (sizeof(kDeviceIds) / sizeof(kDeviceIds[0]))];
    port.DeviceChipProperty.ChipType = data[0] >> 6;
    port.DeviceNodeProperty.InterfaceType = 1;
    const char* name = path.c_str();
    SD_UINT8* b = buffer.data();
    memset(b, 0xA5, kBufferSize);
    updateVDXBoardConfigBuffer(&port, name, b, kBufferSize, 0xCF);
    GetVDXBoardConfigBufferFromFile(&port, name, b, kBufferSize, 0xCF);
    updateTamselBoardConfigBuffer(&port, name, b, kBufferSize, 0x71);
    updateFwAreaBuffer(&port, name, b, 0x10000, 0x13);
    updateFwAreaBuffer(&port, name, b, 0x8000, 0x2B);
    updateTamselSerdesTableBuffer(&port, name, b, 0x10000, 0xBA);
    updateTamselFCBoardCfgBuffer(&port, name, b, 0x10000, 0xBA);
    ValidateFirmwareDataFile(&port, 0x13, name, b, 0x10000);
    ValidateFirmwareDataFile(&port, 0xBA, name, b, kBufferSize);
    return 0;
}
