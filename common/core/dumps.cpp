// Firmware and MPI dumps, ELS echo, and the CT fabric trace route and FC ping.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "byteorder.h"
#include "corelog.h"
#include "corememory.h"
#include "ctpassthru.h"
#include "devicelist.h"
#include "dumps.h"

namespace {

// Fetches firmware and MPI dumps, sends ELS echoes, and runs fabric trace route and FC ping as CT
// pass-through requests. The dump functions pass a buffer and its capacity to the library, which
// answers with the data, a needed size, or the name of a file that is then copied. The CT
// functions build a big-endian request by byte offset, send it through ExchangeCt and decode the
// reply. CoreGetCTFabricTraceRoutePath turns the raw reply from CoreGetCTFTRList into a linked
// list. Most failures are logged and returned as a status.
const SD_UINT8 kElsEcho = 0x10;
const SD_UINT16 kFtrCommand = 0x0400;
const SD_UINT16 kPingCommand = 0x0401;
const SD_UINT16 kPingMaxResponse = 15;
// This offset and the path count offset below apply to the trace route response. The trace route
// request carries its token at byte 44 instead.
const size_t kFtrTokenOffset = 20;
const size_t kFtrPathCountOffset = 44;
// The ping token sits at byte 32 in the request but at byte 16 in the response, hence two
// constants.
const size_t kPingTokenOffset = 32;
const size_t kPingResponseTokenOffset = 16;
// Padded with two spaces to exactly 8 characters, because the request copies 8 bytes and has no
// room for a terminator.
const char kT10VendorId[] = "Kestra  ";

// The extension (from the last '.') of a dump file name the library reported, or NULL when it
// could reach outside the folder of the copy.
const char* SafeExtension(const char* name)
{
    // "/tmp/fw.dump.gz" gives ".gz", and a name without a dot gives an empty extension. For
    // "/tmp/a.d/dump" the last dot is in the folder part, so the result ".d/dump" contains a slash
    // and is refused.
    const char* dot = strrchr(name, '.');
    const char* extension = dot != NULL ? dot : "";
    if (strchr(extension, '/') != NULL || strstr(extension, "..") != NULL)
        return NULL;
    return extension;
}

// Copies a dump file; the copy is created without following a symbolic link at its name.
SD_INT32 CopyDumpFile(const char* source, const char* destination)
{
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CopyDumpFile: Could not open file %s", source);
        return -1;
    }
    // An existing regular file is truncated and keeps its own permissions; mode 0600 applies only
    // when the file is created here.
    int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CopyDumpFile: Could not create file %s", destination);
        close(in);
        return -1;
    }
    SD_UINT8 piece[8192];
    ssize_t got;
    bool ok = true;
    // A short write counts as failure and ends the loop. The ok test comes first, so no further
    // read is made after a failed write.
    while (ok && (got = read(in, piece, sizeof(piece))) > 0)
        ok = write(out, piece, static_cast<size_t>(got)) == got;
    // read returns 0 at end of file and a negative value on error, so only 0 means the whole
    // source was copied.
    ok = ok && got == 0;
    close(in);
    // close is on the left of && so that the descriptor is released even after a failed copy. An
    // error reported by close also makes the copy fail.
    ok = close(out) == 0 && ok;
    return ok ? 0 : -1;
}

// The library's dump file named in the buffer (at most capacity bytes) is copied to base plus its
// extension; on success the buffer names the copy.
SD_INT32 CopyReportedDump(SD_UINT8* buffer, SD_UINT32 capacity, const char* base, const char* caller)
{
    // With no capacity the buffer cannot hold a name, so it is not read.
    if (capacity == 0)
        return -1;
    const char* text = reinterpret_cast<const char*>(buffer);
    // The name may fill the buffer without a terminator, so strnlen stops at capacity.
    std::string reported(text, strnlen(text, capacity));
    const char* extension = SafeExtension(reported.c_str());
    if (extension == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "%s: dump file name refused (%s)", caller, reported.c_str());
        return -1;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "%s: dump file name fileExt  (%s)", caller, extension);
    std::string copy = std::string(base) + extension;
    CoreLogMessage(CORE_MSG_DEBUG, "%s: dump file name to send to client (%s)", caller, copy.c_str());
    if (CopyDumpFile(reported.c_str(), copy.c_str()) != 0)
        return -1;
    // The strict comparison leaves room for the terminator: a copy name of 20 characters needs a
    // capacity of at least 21.
    if (copy.size() < capacity)
        snprintf(reinterpret_cast<char*>(buffer), capacity, "%s", copy.c_str());
    return 0;
}

// Prints 8 bytes per log line with a dash before the fifth. Ten bytes give one line of 8 and one
// of 2, and a size of 0 logs nothing.
void LogBytes(const char* prefix, const SD_UINT8* data, SD_UINT32 size)
{
    for (SD_UINT32 line = 0; line < size; line += 8) {
        // A full line needs 26 characters plus the terminator, seven bytes at 3 characters and one
        // at 5, so 80 is ample.
        char text[80];
        size_t used = 0;
        for (SD_UINT32 i = line; i < size && i < line + 8 && used < sizeof(text); ++i)
            used += static_cast<size_t>(snprintf(text + used, sizeof(text) - used, i == line + 4 ? "- %02x " : "%02x ",
                                                 data[i]));
        CoreLogMessage(CORE_MSG_DEBUG, "%s %s\n.", prefix, text);
    }
}

void LogWwn(const char* label, const SD_UINT8* w)
{
    CoreLogMessage(CORE_MSG_DEBUG, "%s: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", label, w[0], w[1], w[2], w[3], w[4],
                   w[5], w[6], w[7]);
}

// Decodes one path entry, reading bytes 0 to 35, so the caller must have that many available.
// Names and the domain ID are copied as raw bytes, while the two port numbers are converted from
// big-endian.
void ReadPath(const SD_UINT8* entry, CORE_FTR_PATH_DATA* path)
{
    memcpy(path->Switch_Name, entry, 8);
    memcpy(path->Domain_ID, entry + 8, 4);
    memcpy(path->Ingress_Port_Name, entry + 12, 8);
    path->Ingress_Physical_Port_Number = GetBe32(entry + 20);
    memcpy(path->Egress_Port_Name, entry + 24, 8);
    path->Egress_Physical_Port_Number = GetBe32(entry + 32);
}

// Logs egress before ingress, the reverse of their order in the response entry.
void LogPath(SD_UINT32 index, const CORE_FTR_PATH_DATA& path)
{
    const SD_UINT8* d = path.Domain_ID;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Got Path Elements[%u]:  ", index);
    LogWwn("     Switch Fabric WWN", path.Switch_Name);
    CoreLogMessage(CORE_MSG_DEBUG, "     Switch Domain_ID : %02x:%02x:%02x:%02x", d[0], d[1], d[2], d[3]);
    LogWwn("     Egress PortName  ", path.Egress_Port_Name);
    CoreLogMessage(CORE_MSG_DEBUG, "     Egress Port No   : %u", path.Egress_Physical_Port_Number);
    LogWwn("     Ingress PortName ", path.Ingress_Port_Name);
    CoreLogMessage(CORE_MSG_DEBUG, "     Ingress Port No  : %u", path.Ingress_Physical_Port_Number);
}

// Also works on a partly built list, which is how the trace route code cleans up when an
// allocation fails. Each next pointer is read before its node is freed.
void FreeTraceRoute(CORE_CT_RESP_FTR* result)
{
    CORE_FC_TRACE_ROUTE_PATH* path = result->Paths;
    while (path != NULL) {
        CORE_FC_TRACE_ROUTE_PATH* next = path->pNextPath;
        CoreFree(path);
        path = next;
    }
    CoreFree(result);
}

// A fabric-configuration CT request: the header, a zeroed body and its first port name.
void BuildFabricConfigRequest(SD_UINT8* request, size_t size, SD_UINT16 command, SD_UINT16 maxResponse,
                              const SD_UINT8* portName)
{
    CoreBuildCtHeader(request, CT_GS_MANAGEMENT, CT_GS_FABRIC_CONFIG, command, maxResponse);
    // Clearing the body first means fields that a caller does not fill go out as zero instead of
    // stack contents. The size must cover at least the 32 bytes written here.
    memset(request + CT_HEADER_SIZE, 0, size - CT_HEADER_SIZE);
    PutBe32(request + 16, 1);
    PutBe16(request + 20, 2);
    // This 8 matches the number of name bytes copied right after it. The common part ends at byte
    // 31, so callers add their own fields from byte 32.
    PutBe16(request + 22, 8);
    memcpy(request + 24, portName, 8);
}

// Sends a CT request and traces the call's status and, when it went through, the response code.
bool ExchangeCt(DUZDevice* device, const char* caller, SD_UINT8* request, SD_UINT32 size, SD_UINT8* response,
                SD_UINT32 responseSize, SD_UINT16* code)
{
    SD_UINT32 status = SDSendCTPassThru(device->DeviceHandle, request, size, response, responseSize);
    CoreLogMessage(CORE_MSG_DEBUG, "%s: SDSendCTPassThru() return 0x%x (%s)", caller, status,
                   SDGetErrorString(status));
    // On a failed send the response is not examined and the code is left as the caller set it,
    // which is why callers start it at 0.
    if (status != SD_STATUS_SUCCESS)
        return false;
    *code = CoreCtResponseCode(response);
    CoreLogMessage(CORE_MSG_DEBUG, "%s: Response Code=0x%x", caller, *code);
    return true;
}

}  // namespace

// The caller gets only the status back; the length the library writes to inOut stays local. The
// last parameter is unused.
SD_UINT32 CoreGetFirmwareDumpData(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 dumpType,
                                  SD_UINT32)
{
    CoreLogMessage(CORE_MSG_DEBUG, "GerFirmwareDumpData: Enter");
    if (buffer == NULL)
        return SDERR_INVALID_PARAMETER;
    // The buffer is cleared before the device and type are checked, so a rejected call still hands
    // back zeroed memory. This is also why the null buffer test has to come first.
    memset(buffer, 0, size);
    if (device == NULL || dumpType > 3)
        return SDERR_NO_MORE_INSTANCES;
    SD_UINT32 inOut = size;
    SD_UINT32 status;
    // Type 3 selects the MPI dump; types 0, 1 and 2 share the firmware dump call, which is not
    // told which of them was asked for.
    if (dumpType == 3) {
        status = SDGetMPIFwDump(device->DeviceHandle, 0, buffer, &inOut);
        CoreLogMessage(CORE_MSG_DEBUG, "GerFirmwareDumpData: SDGetMPIFwDump() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
    } else {
        status = SDGetFwDump(device->DeviceHandle, 0, buffer, &inOut);
        CoreLogMessage(CORE_MSG_DEBUG, "GerFirmwareDumpData: SDGetFwDump() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
    }
    return status;
}

// The size argument holds the buffer capacity on entry and the library's reported size on return.
// If the library answers that the buffer is too small, the caller can allocate the size given back
// and call again.
SD_INT32 CoreGetDumpDataSize(DUZDevice* device, SD_UINT8* buffer, SD_INT32* size)
{
    if (device == NULL || buffer == NULL || size == NULL)
        return -1;
    // A negative size would become a huge unsigned capacity, so zero and below are passed as 0.
    SD_UINT32 capacity = *size > 0 ? static_cast<SD_UINT32>(*size) : 0;
    SD_UINT32 inOut = capacity;
    SD_UINT32 status = SDGetFwDump(device->DeviceHandle, 0, buffer, &inOut);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetDumpDataSize: BufferSize = %d, result = (0x%x) (%s)", *size, status,
                   SDGetErrorString(status));
    switch (status) {
    case SD_STATUS_SUCCESS:
    case SDERR_BUFFER_TOO_SMALL:
        *size = static_cast<SD_INT32>(inOut);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetDumpDataSize: BufferSize = %d", *size);
        return static_cast<SD_INT32>(status);
    // A size of -1 tells the caller that no dump exists, as distinct from a size of 0.
    case SDERR_NO_DUMP:
        *size = -1;
        return static_cast<SD_INT32>(status);
    // Here the buffer holds a file name and not dump data. The copy step uses the original
    // capacity as its limit, since inOut may have been changed by the library.
    case SDERR_DUMP_IN_FILE:
        *size = static_cast<SD_INT32>(inOut);
        CopyReportedDump(buffer, capacity, FW_DUMP_COPY_BASE, "CoreGetDumpDataSize");
        return static_cast<SD_INT32>(status);
    // For other statuses the caller's size is left alone and the status itself appears only in the
    // log.
    default:
        return -1;
    }
}

// Follows the same size rules as CoreGetDumpDataSize, but passes the library status back unchanged
// in the cases not handled below instead of turning it into -1.
SD_UINT32 CoreGetMpiFwDumpSize(DUZDevice* device, SD_UINT8* buffer, SD_INT32* size)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDumpSize: Enter...");
    if (device == NULL || buffer == NULL || size == NULL)
        return SDERR_CHIP_RESET_IN_PROGRESS;
    SD_UINT32 capacity = *size > 0 ? static_cast<SD_UINT32>(*size) : 0;
    SD_UINT32 inOut = capacity;
    SD_UINT32 status = SDGetMPIFwDump(device->DeviceHandle, 0, buffer, &inOut);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDumpSize: BufferSize = %d, result = (0x%x) (%s)", *size, status,
                   SDGetErrorString(status));
    if (status == SD_STATUS_SUCCESS || status == SDERR_BUFFER_TOO_SMALL) {
        *size = static_cast<SD_INT32>(inOut);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDumpSize: BufferSize = %d", *size);
    } else if (status == SDERR_NO_DUMP) {
        *size = -1;
    } else if (status == SDERR_DUMP_IN_FILE) {
        *size = static_cast<SD_INT32>(inOut);
        // The precision limits the print to the buffer capacity, in case the name has no
        // terminator.
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDumpSize: Compressed mpi fw dump file name=%.*s",
                       static_cast<int>(capacity), reinterpret_cast<const char*>(buffer));
        CopyReportedDump(buffer, capacity, MPI_DUMP_COPY_BASE, "CoreGetMpiFwDumpSize");
    }
    return status;
}

namespace {

SD_INT32 SaveMpiDump(const SD_UINT8* buffer, SD_UINT32 size, const char* fileName)
{
    // The hex dump comes before the file is opened, so the data reaches the log even if the file
    // cannot be created.
    CoreHexDump(buffer, static_cast<SD_INT32>(size));
    FILE* file = fileName != NULL ? fopen(fileName, "wb") : NULL;
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreGetMpiFwDump: Cannot open file %s for writing\n",
                       fileName != NULL ? fileName : "");
        return -1;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: Saving mpi fw dump as %s...", fileName);
    size_t written = fwrite(buffer, 1, size, file);
    // fclose flushes buffered data, so a full disk may show up only here. Success needs both a
    // clean close and a complete write.
    bool closed = fclose(file) == 0;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: byteWritten=%d", static_cast<int>(written));
    return closed && written == size ? 0 : -1;
}

}  // namespace

// Tries a buffer of a fixed first size and, if that is too small, once more with the size the
// library reported. The dump is then written to fileName, or the library's own dump file is copied
// there. Returns 0 on a saved dump, DUMP_ERR_NO_DUMP when there is none, and otherwise a failure
// value.
SD_INT32 CoreGetMpiFwDump(DUZDevice* device, const char* fileName)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: Enter...");
    if (device == NULL)
        return -1;
    // Kept apart from size, which the library overwrites, so the real capacity stays known for the
    // limits further down.
    SD_UINT32 allocated = MPI_DUMP_FIRST_SIZE;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(allocated));
    if (buffer == NULL)
        return -1;
    SD_UINT32 size = allocated;
    SD_UINT32 status = SDGetMPIFwDump(device->DeviceHandle, 0, buffer, &size);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: SDGetMPIFwDump() returns (0x%x) (%s). Buffer size=%u", status,
                   SDGetErrorString(status), size);
    SD_INT32 result = -1;
    // There is only one retry. If the dump has grown and the second call also finds the buffer too
    // small, no branch below matches and the result stays -1.
    if (status == SDERR_BUFFER_TOO_SMALL) {
        CoreFree(buffer);
        allocated = size;
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: sizeAllocated=%u", allocated);
        buffer = static_cast<SD_UINT8*>(CoreZMalloc(allocated));
        if (buffer == NULL)
            return -1;
        status = SDGetMPIFwDump(device->DeviceHandle, 0, buffer, &size);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: SDGetMPIFwDump() returns (0x%x) (%s)", status,
                       SDGetErrorString(status));
    }
    if (status == SD_STATUS_SUCCESS) {
        // The reported size is capped by the allocation: with 1000 bytes allocated and 1200
        // reported, 1000 are written, so the save never reads past the buffer.
        result = SaveMpiDump(buffer, size < allocated ? size : allocated, fileName);
    } else if (status == SDERR_DUMP_IN_FILE) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: Compressed mpi fw dump file name=%s",
                       fileName != NULL ? fileName : "");
        // The buffer now holds a file name, and the search for its end is limited to the allocated
        // bytes.
        std::string reported(reinterpret_cast<const char*>(buffer),
                             strnlen(reinterpret_cast<const char*>(buffer), allocated));
        // The copy goes to exactly the name the caller gave, with no extension added, unlike in
        // CopyReportedDump.
        result = CoreCopyFile(reported.c_str(), fileName);
    } else if (status == SDERR_NO_MPI_DUMP) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: No MPI Fw dump available");
        result = DUMP_ERR_NO_DUMP;
    } else if (status == SDERR_NO_DUMP) {
        result = DUMP_ERR_NO_DUMP;
    }
    CoreFree(buffer);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetMpiFwDump: return %d", result);
    return result;
}

// Passes its arguments straight to the library and adds only logging. responseSize must not be
// null, as it is read after a successful call.
SD_UINT32 CoreGetElsEchoPath(int handle, SD_UINT16 port, PDESTINATIONADDRESS destination, SD_UINT8* request,
                             SD_UINT32 requestSize, SD_UINT8* response, SD_UINT32* responseSize)
{
    SD_UINT32 status = SDSendElsEcho(handle, port, destination, request, requestSize, response, responseSize);
    if (status != SD_STATUS_SUCCESS)
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetElsEchoPath:  Error Status %08X\n", status);
    else
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetElsEchoPath:  (*pRespDataSize) %u\n", *responseSize);
    return status;
}

SD_UINT32 CoreSendElsEcho(int handle, SD_UINT16 port, PDESTINATIONADDRESS destination, SD_UINT8* request,
                          SD_UINT32 requestSize, SD_UINT8* response, SD_UINT32* responseSize)
{
    if (request == NULL)
        return 0;
    LogBytes("CoreSendElsEcho: pRequestData", request, requestSize);
    // Uses the general ELS pass-through with the echo command code, where CoreGetElsEchoPath uses
    // the library's dedicated echo call. The caller supplies the request bytes.
    SD_UINT32 status =
        SDSendElsPassThru(handle, port, destination, request, requestSize, response, responseSize, kElsEcho);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSendElsEcho:  Error Status %08X (%s)\n", status, SDGetErrorString(status));
        return status;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSendElsEcho:  (*pRespDataSize) %u\n", *responseSize);
    // The response bytes are optional for the log, but responseSize was already read above and has
    // to be valid on success.
    if (response != NULL)
        LogBytes("CoreSendElsEcho: pRespData:", response, *responseSize);
    return 0;
}

// Returns the raw response buffer, which the caller must release with CoreFree. It is returned
// even when the exchange fails, the fabric rejects the request or the path count is too large, so
// a non-null result does not mean success and the caller has to check the response code and count
// itself.
SD_UINT8* CoreGetCTFTRList(DUZDevice* device, const SD_UINT8* destination, SD_UINT32 maxPaths)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Enter");
    if (device == NULL || destination == NULL || maxPaths > 0xFFFF / FTR_PATH_SIZE)
        return NULL;
    SD_UINT32 token = CoreCtToken();
    SD_UINT16 maxResponse = static_cast<SD_UINT16>(FTR_PATH_SIZE * maxPaths + 80);
    SD_UINT8 request[FTR_REQUEST_SIZE];
    BuildFabricConfigRequest(request, sizeof(request), kFtrCommand, maxResponse, device->DevicePortProperty.WWN);
    // The second name block repeats the layout at byte 20: two 16-bit values, then 8 name bytes.
    // The first block holds this port and the second the destination, filling bytes 32 to 43.
    PutBe16(request + 32, 2);
    PutBe16(request + 34, 8);
    memcpy(request + 36, destination, 8);
    PutBe32(request + 44, token);
    memcpy(request + 48, kT10VendorId, 8);
    // Written little-endian, while the other numbers placed in this request are big-endian.
    PutLe32(request + 64, maxPaths);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: MaxRspSize=%d", maxResponse);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Token=0x%x (%d)", token, static_cast<int>(token));
    // Room for the header, the requested number of paths and one spare entry.
    SD_UINT32 responseSize = FTR_PATH_SIZE * maxPaths + FTR_RESPONSE_HEADER_SIZE + FTR_PATH_SIZE;
    SD_UINT8* response = static_cast<SD_UINT8*>(CoreZMalloc(responseSize));
    if (response == NULL)
        return NULL;
    // Puts the sent token where the reply carries its own, so that position holds a meaningful
    // value for the caller's log until a reply overwrites it.
    PutBe32(response + kFtrTokenOffset, token);
    SD_INT32 result = -1;
    SD_UINT16 code = 0;
    if (ExchangeCt(device, "CoreGetCTFTRList", request, sizeof(request), response, responseSize, &code)) {
        if (code == CT_ACCEPT) {
            SD_UINT32 count = GetBe32(response + kFtrPathCountOffset);
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Token=0x%x (%d)", GetBe32(response + kFtrTokenOffset),
                           static_cast<int>(GetBe32(response + kFtrTokenOffset)));
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Got %u Paths.", count);
            // The count comes from the reply, so it must be checked before it drives the reads.
            // With maxPaths 4 and a count of 5, no entry is decoded and the logged result is -1.
            if (count <= maxPaths) {
                for (SD_UINT32 i = 0; i < count; ++i) {
                    // These entries are decoded only for the log; CoreGetCTFabricTraceRoutePath
                    // decodes them again from the returned buffer.
                    CORE_FTR_PATH_DATA path;
                    ReadPath(response + FTR_RESPONSE_HEADER_SIZE + FTR_PATH_SIZE * i, &path);
                    LogPath(i, path);
                }
                result = 0;
            }
        } else {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Reason Code = 0x%x\r", response[CT_REASON_CODE_OFFSET]);
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: Explanation Code = 0x%x\r",
                           response[CT_EXPLANATION_CODE_OFFSET]);
        }
    }
    // This result is only logged; callers see the buffer alone.
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFTRList: retVal=%d", result);
    return response;
}

// On 0 the caller owns the head and its path nodes. With valid arguments the output is set to NULL
// first and filled only once the list is complete, so a failure never exposes a partial list.
SD_INT32 CoreGetCTFabricTraceRoutePath(DUZDevice* device, const SD_UINT8* destination, CORE_CT_RESP_FTR** result)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Enter");
    if (device == NULL || destination == NULL || result == NULL)
        return -1;
    *result = NULL;
    SD_UINT8* response = CoreGetCTFTRList(device, destination, FTR_MAX_PATHS);
    if (response == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: CoreGetCTFTRList() failed. \n");
        return -1;
    }
    SD_UINT32 token = GetBe32(response + kFtrTokenOffset);
    // The code and count are read again from the buffer because CoreGetCTFTRList does not report
    // its own outcome.
    SD_UINT16 code = CoreCtResponseCode(response);
    SD_UINT32 count = GetBe32(response + kFtrPathCountOffset);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Token=0x%x (%d)", token, static_cast<int>(token));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Response Code = 0x%x", code);
    // An accepted reply with no paths counts as failure, as does one with more than FTR_MAX_PATHS.
    // The upper limit also keeps the entry reads below inside the buffer, which was sized for that
    // many.
    bool usable = code == CT_ACCEPT && count > 0 && count <= FTR_MAX_PATHS;
    if (code == CT_ACCEPT && count == 0)
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Found no path!");
    if (code == CT_ACCEPT && count > FTR_MAX_PATHS)
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Maximum nomber of hops exceeded!");
    if (!usable) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: CoreGetCTFTRList() failed!");
        CoreFree(response);
        return -1;
    }
    CORE_CT_RESP_FTR* head = static_cast<CORE_CT_RESP_FTR*>(CoreZMalloc(sizeof(CORE_CT_RESP_FTR)));
    if (head == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Unable to allocate memory!");
        CoreFree(response);
        return CORE_ERR_NO_MEMORY;
    }
    head->Number_Path_Entries = count;
    // tail points at the link to fill next: head->Paths for the first node, then the previous
    // node's pNextPath. This keeps the hops in response order without a special case for the
    // first.
    CORE_FC_TRACE_ROUTE_PATH** tail = &head->Paths;
    for (SD_UINT32 i = 0; i < count; ++i) {
        CORE_FC_TRACE_ROUTE_PATH* path =
            static_cast<CORE_FC_TRACE_ROUTE_PATH*>(CoreZMalloc(sizeof(CORE_FC_TRACE_ROUTE_PATH)));
        if (path == NULL) {
            // Frees the head and the nodes linked so far; the node that failed was never attached.
            FreeTraceRoute(head);
            CoreFree(response);
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: malloc Failed!");
            return -1;
        }
        ReadPath(response + FTR_RESPONSE_HEADER_SIZE + FTR_PATH_SIZE * i, &path->PathData);
        *tail = path;
        tail = &path->pNextPath;
    }
    // ReadPath copied the data into the nodes, so nothing in the list points into the response.
    CoreFree(response);
    *result = head;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: Complete");
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetCTFabricTraceRoutePath: return %d", 0);
    return 0;
}

// Returns 0 when the library carried out the exchange. A reply code other than accept is visible
// only in the log, so 0 alone does not show that the destination answered the ping.
SD_INT32 CoreSendCTPassThruFCPing(DUZDevice* device, const SD_UINT8* destination)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSendCTPassThruFCPing: Enter");
    if (device == NULL || destination == NULL)
        return -1;
    SD_UINT32 token = CoreCtToken();
    SD_UINT8 request[FC_PING_REQUEST_SIZE];
    // The port name in the common block is the destination here, whereas trace route puts this
    // port's own name there.
    BuildFabricConfigRequest(request, sizeof(request), kPingCommand, kPingMaxResponse, destination);
    PutBe32(request + kPingTokenOffset, token);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSendCTPassThruFCPing: Token=0x%x (%d)", token, static_cast<int>(token));
    SD_UINT8* response = static_cast<SD_UINT8*>(CoreZMalloc(FC_PING_RESPONSE_SIZE));
    // A failed allocation has its own code, distinct from the -1 used for null arguments and a
    // failed exchange.
    if (response == NULL)
        return CORE_ERR_NO_MEMORY;
    SD_INT32 result = -1;
    SD_UINT16 code = 0;
    if (ExchangeCt(device, "CoreSendCTPassThruFCPing", request, sizeof(request), response, FC_PING_RESPONSE_SIZE,
                   &code)) {
        // The reason and explanation bytes are logged only for a reply that is not an accept.
        if (code != CT_ACCEPT) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreSendCTPassThruFCPing: Reason Code = 0x%x",
                           response[CT_REASON_CODE_OFFSET]);
            CoreLogMessage(CORE_MSG_DEBUG, "CoreSendCTPassThruFCPing: Explanation Code = 0x%x",
                           response[CT_EXPLANATION_CODE_OFFSET]);
        }
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSendCTPassThruFCPing: Token=0x%x",
                       GetBe32(response + kPingResponseTokenOffset));
        result = 0;
    }
    // Reached whether or not the exchange worked, so the response is freed on both paths.
    CoreFree(response);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSendCTPassThruFCPing: return %d", result);
    return result;
}
