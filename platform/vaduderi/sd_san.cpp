// Calls answered from the simulated SAN of a port (san_store.h): targets, LUNs and SCSI, SFP pages,
// dumps, CT and ELS requests, asynchronous events, private statistics and LUN QoS. A port without
// a SAN file, or a SAN without the data a call needs, answers "not supported" and is counted.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "calls.h"
#include "san_store.h"

using namespace vsim;

namespace {

// Answers storage calls from the keys and values in a port's SAN file. Most functions build a
// SanCall, which opens the Call and reads the file, then test refused() before they use the
// values; from there they find a target, form its keys and encode the answer into the caller's
// buffer. Failed SCSI commands come back as a status plus sense data. Changes are made to the
// values in memory and reach the file through save(), as in testUnitReady and SDSetLunQos, while
// SDGetAen reads and writes the file itself.
constexpr size_t kSenseSize = 18;
constexpr size_t kInquirySize = 36;
constexpr size_t kPageSize = 256;
// Two 256-byte pages, A0 first and A2 second, as sfpPages lays them out.
constexpr size_t kSfpSize = 2 * kPageSize;
constexpr size_t kStatsSize = 512;
constexpr size_t kQosDataSize = 256;
constexpr size_t kCtHeaderSize = 16;
constexpr size_t kElementSize = 12;
constexpr size_t kFtrHeaderSize = 48;
// With the 48-byte header, a 120-byte answer has room for two of these 36-byte path entries.
constexpr size_t kFtrPathSize = 36;
// Accept and reject response codes of the Fibre Channel common transport header.
constexpr SD_UINT16 kCtAccept = 0x8002;
constexpr SD_UINT16 kCtReject = 0x8001;

struct Target {
    // Equals the target's position in the list from targets(), because numbering starts at 0 and
    // stops at the first gap; it is handed out as TargetID.
    uint32_t index = 0;
    std::string prefix;  // "target.N."
    uint8_t node[8] = {0};
    uint8_t port[8] = {0};
    uint8_t portId[3] = {0};
    uint16_t loop = 0;
    bool nvme = false;
};

void putBe16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void putBe32(uint8_t *p, uint32_t v) {
    // Most significant byte first, whatever the host order: 0x12345678 is stored as 12 34 56 78.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint16_t getBe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// One call over the SAN of its port.
class SanCall {
public:
    SanCall(int handle, const char *name) : call_(handle, name) {
        // With a bad handle no path is built and present_ stays false; refused() then returns the
        // handle's status.
        if (call_.status()) return;
        path_ = sanPath(call_.store().dir(), call_.instance());
        // A file that exists but that readSan rejects counts as absent too, so both cases end as
        // unsupported.
        present_ = access(path_.c_str(), F_OK) == 0 && readSan(path_, values_);
    }
    Call &call() { return call_; }
    // Non-zero: the status the call ends with before it looks at the SAN.
    SD_UINT32 refused() {
        // The handle error comes first, so that only a usable handle whose port lacks SAN data
        // reaches unsupported().
        if (call_.status()) return call_.status();
        return present_ ? SD_STATUS_SUCCESS : call_.unsupported();
    }
    const SanValues &values() const { return values_; }
    // Changes made through this reference stay in memory until save() writes the file.
    SanValues &mutableValues() { return values_; }
    bool save() { return writeSan(path_, values_); }
    const std::string &dir() const { return call_.store().dir(); }
    uint32_t instance() const { return call_.instance(); }

    std::vector<Target> targets() const {
        std::vector<Target> found;
        // Ends at the first number without a valid port name: with target.0 and target.2 but no
        // target.1, only target 0 is found.
        for (uint32_t n = 0;; ++n) {
            Target target;
            target.index = n;
            target.prefix = "target." + std::to_string(n) + ".";
            auto port = values_.find(target.prefix + "port");
            if (port == values_.end() || !sanWwn(port->second, target.port)) break;
            auto node = values_.find(target.prefix + "node");
            if (node != values_.end()) sanWwn(node->second, target.node);
            uint64_t number = 0;
            // portid wins over portid_hex, which is tried only when the first gives no number.
            if (sanNumber(values_, target.prefix + "portid", number) ||
                sanNumber(values_, target.prefix + "portid_hex", number)) {
                // Keeps the low 24 bits, high byte first: 0x010200 becomes 01 02 00.
                target.portId[0] = static_cast<uint8_t>(number >> 16);
                target.portId[1] = static_cast<uint8_t>(number >> 8);
                target.portId[2] = static_cast<uint8_t>(number);
            }
            if (sanNumber(values_, target.prefix + "loop", number)) target.loop = static_cast<uint16_t>(number);
            auto type = values_.find(target.prefix + "type");
            // Only the exact text nvme marks an NVMe target; a missing type key or other text
            // leaves it a SCSI one.
            target.nvme = type != values_.end() && type->second == "nvme";
            found.push_back(target);
        }
        return found;
    }

    bool findTarget(const DESTINATIONADDRESS *address, Target &target) const {
        if (!address) return false;
        // Compares only the name or ID that AddressType selects, and the lowest-numbered match
        // wins; target is left alone when nothing matches.
        for (const Target &t : targets()) {
            const auto &using_ = address->AddressUsing;
            bool match = (address->AddressType == SD_ADDRESS_PORT_WWN && memcmp(using_.PortWWN, t.port, 8) == 0) ||
                         (address->AddressType == SD_ADDRESS_NODE_WWN && memcmp(using_.NodeWWN, t.node, 8) == 0) ||
                         (address->AddressType == SD_ADDRESS_PORT_ID && memcmp(using_.PortID, t.portId, 3) == 0);
            if (match) {
                target = t;
                return true;
            }
        }
        return false;
    }

    // LUN numbers of a target in ascending order.
    std::vector<uint16_t> luns(const Target &target) const {
        std::vector<uint16_t> numbers;
        std::string prefix = target.prefix + "lun.";
        // The keys are sorted, so those with the prefix stand together: lower_bound jumps to the
        // first and the loop leaves at the first that differs.
        for (auto it = values_.lower_bound(prefix); it != values_.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) break;
            // strtoull stops at the dot after the number, so a key ending in lun.12.serial gives
            // 12.
            uint64_t number = strtoull(it->first.c_str() + prefix.size(), nullptr, 10);
            // 0x3FFF is the largest number the 14-bit LUN form in SDSendScsiReportLunsCmdFC can
            // hold.
            if (number <= 0x3FFF) numbers.push_back(static_cast<uint16_t>(number));
        }
        // Key order is text order, with lun.10 ahead of lun.2, so the numbers need their own sort;
        // a LUN with several fields shows up once per key, which unique removes.
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        return numbers;
    }

    std::string lunKey(const Target &target, uint16_t lun, const char *field) const {
        // Gives for example target.0.lun.3.serial.
        return target.prefix + "lun." + std::to_string(lun) + "." + field;
    }

    bool hasLun(const Target &target, uint16_t lun) const {
        // A LUN exists as soon as one key under it does, whichever field that is.
        std::vector<uint16_t> all = luns(target);
        return std::find(all.begin(), all.end(), lun) != all.end();
    }

    uint64_t lunNumber(const Target &target, uint16_t lun, const char *field, uint64_t fallback) const {
        uint64_t value = 0;
        return sanNumber(values_, lunKey(target, lun, field), value) ? value : fallback;
    }

    std::string lunText(const Target &target, uint16_t lun, const char *field) const {
        auto found = values_.find(lunKey(target, lun, field));
        return found == values_.end() ? "" : found->second;
    }

private:
    Call call_;
    std::string path_;
    bool present_ = false;
    SanValues values_;
};

SD_UINT32 checkCondition(uint8_t *sense, SD_UINT32 senseSize, uint8_t key, uint8_t asc, uint8_t ascq) {
    // Sense is written only when all 18 bytes fit; a smaller or null buffer still gets the check
    // condition status.
    if (sense && senseSize >= kSenseSize) {
        memset(sense, 0, kSenseSize);
        // Fixed-format sense data for a current error; byte 7 holds the 10 bytes that follow the
        // first 8, which makes 18.
        sense[0] = 0x70;
        sense[2] = key;
        sense[7] = 10;
        sense[12] = asc;
        sense[13] = ascq;
    }
    return SDERR_SCSI_CHECK_CONDITION;
}

// Sense 5/25/00 is illegal request, logical unit not supported.
SD_UINT32 notPresentLun(uint8_t *sense, SD_UINT32 senseSize) { return checkCondition(sense, senseSize, 5, 0x25, 0); }

// The next scripted TEST UNIT READY answer of a LUN.
SD_UINT32 testUnitReady(SanCall &san, const Target &target, uint16_t lun, uint8_t *sense, SD_UINT32 senseSize) {
    // LUN 0 answers ready even when it is not configured, so a target without LUNs can still be
    // probed; other missing numbers get a check condition.
    if (!san.hasLun(target, lun)) return lun == 0 ? SD_STATUS_SUCCESS : notPresentLun(sense, senseSize);
    std::vector<std::string> script = sanList(san.values(), san.lunKey(target, lun, "tur"));
    if (script.empty()) return SD_STATUS_SUCCESS;
    uint64_t used = san.lunNumber(target, lun, "tur_used", 0);
    // The last answer repeats once the script runs out: with two entries, calls 1, 2 and 3 use
    // entries 0, 1 and 1.
    const std::string &answer = script[std::min<uint64_t>(used, script.size() - 1)];
    // Each call rereads the SAN file, so the position has to be saved there for the next call to
    // move on. It advances before the answer is parsed, even for an entry that turns out to be
    // malformed.
    san.mutableValues()[san.lunKey(target, lun, "tur_used")] = std::to_string(used + 1);
    san.save();
    if (answer == "ok") return SD_STATUS_SUCCESS;
    if (answer == "busy") return SDERR_MPI_RESET_IN_PROGRESS;
    unsigned key = 0, asc = 0, ascq = 0;
    // An entry other than ok or busy is three hexadecimal numbers: 2/4/1 gives sense key 2, code
    // 4, qualifier 1.
    if (sscanf(answer.c_str(), "%x/%x/%x", &key, &asc, &ascq) != 3) return SDERR_DRIVER_FAILED;
    return checkCondition(sense, senseSize, static_cast<uint8_t>(key), static_cast<uint8_t>(asc),
                          static_cast<uint8_t>(ascq));
}

SD_UINT32 vpdPage(SanCall &san, const Target &target, uint16_t lun, uint8_t page, uint8_t *data, SD_UINT32 size,
                  uint8_t *sense, SD_UINT32 senseSize) {
    // Four header bytes come first: byte 1 repeats the page code and byte 3 gets the length once
    // the body is known.
    std::vector<uint8_t> answer(4, 0);
    answer[1] = page;
    if (page == 0x83) {
        std::vector<uint8_t> id;
        sanHex(san.values(), san.lunKey(target, lun, "wwuln"), id);
        if (id.empty()) return checkCondition(sense, senseSize, 5, 0x24, 0);
        // The descriptor header adds 4 bytes, and 251 + 4 = 255 is the most that the one-byte page
        // length can hold.
        id.resize(std::min<size_t>(id.size(), 251));
        // One designator: binary code set, NAA type, then a reserved byte and the identifier
        // length.
        answer.insert(answer.end(), {0x01, 0x03, 0x00, static_cast<uint8_t>(id.size())});
        answer.insert(answer.end(), id.begin(), id.end());
    } else if (page == 0x80) {
        std::string serial = san.lunText(target, lun, "serial");
        if (serial.empty()) return checkCondition(sense, senseSize, 5, 0x24, 0);
        serial.resize(std::min<size_t>(serial.size(), 251));
        answer.insert(answer.end(), serial.begin(), serial.end());
    } else {
        return checkCondition(sense, senseSize, 5, 0x24, 0);
    }
    // Counts only what follows the header, so page 0x83 with an 8-byte identifier gives 4 + 8 =
    // 12.
    answer[3] = static_cast<uint8_t>(answer.size() - 4);
    // A short buffer cuts the data but not the length byte, so the caller can see how much there
    // was.
    memcpy(data, answer.data(), std::min<size_t>(size, answer.size()));
    return SD_STATUS_SUCCESS;
}

SD_UINT32 readCapacity16(SanCall &san, const Target &target, uint16_t lun, uint8_t *data, SD_UINT32 size) {
    uint8_t answer[32] = {0};
    // The command reports the address of the last block, not the count: 2048 blocks give 2047, and
    // a LUN without a blocks key counts as one block and gives 0.
    uint64_t last = san.lunNumber(target, lun, "blocks", 1) - 1;
    putBe32(answer, static_cast<uint32_t>(last >> 32));
    putBe32(answer + 4, static_cast<uint32_t>(last));
    putBe32(answer + 8, static_cast<uint32_t>(san.lunNumber(target, lun, "block_size", 512)));
    memcpy(data, answer, std::min<size_t>(size, sizeof answer));
    return SD_STATUS_SUCCESS;
}

// Element list, domain ID, port name, trace route and ping requests of the CT pass-through.
struct Switch {
    uint8_t name[8];
    uint8_t domain;
};

std::vector<Switch> switches(const SanValues &values) {
    std::vector<Switch> found;
    for (const std::string &item : sanList(values, "fabric.switches")) {
        // Items have the form name/domain; one without a slash or with a name that sanWwn rejects
        // is skipped.
        size_t slash = item.find('/');
        Switch s{};
        if (slash == std::string::npos || !sanWwn(item.substr(0, slash), s.name)) continue;
        // Base 0 lets the domain be written in decimal or with a 0x prefix.
        s.domain = static_cast<uint8_t>(strtoul(item.c_str() + slash + 1, nullptr, 0));
        found.push_back(s);
    }
    return found;
}

bool ctAnswer(const SanValues &values, const uint8_t *request, SD_UINT32 requestSize, uint8_t *answer,
              SD_UINT32 answerSize) {
    // A false result makes SDSendCTPassThru answer unsupported; without both 16-byte headers there
    // is nothing to read from or write to.
    if (requestSize < kCtHeaderSize || answerSize < kCtHeaderSize) return false;
    uint8_t type = request[4];
    uint16_t command = getBe16(request + 8);
    // The answer is cleared before the request has been read in full, so the two buffers must not
    // overlap.
    memset(answer, 0, answerSize);
    answer[0] = 1;
    answer[4] = type;
    answer[5] = request[5];
    std::vector<Switch> fabric = switches(values);
    if (type == 0xFA && (command == 0x0101 || command == 0x0100) && !fabric.empty()) {
        putBe16(answer + 8, kCtAccept);
        // Room for the header alone still counts as an accept, with no list after it.
        if (answerSize < 20) return true;
        putBe32(answer + 16, static_cast<uint32_t>(fabric.size()));
        // The count above covers the whole fabric, while the elements stop at the buffer end: 44
        // bytes are 20 + 2 * 12, so two elements fit.
        for (size_t i = 0; i < fabric.size() && 20 + kElementSize * (i + 1) <= answerSize; ++i) {
            memcpy(answer + 20 + kElementSize * i, fabric[i].name, 8);
            answer[20 + kElementSize * i + 11] = 1;
        }
        return true;
    }
    if (type == 0xFA && command == 0x0112 && requestSize >= 24 && answerSize >= 18) {
        // Starts as a reject and turns into an accept when a switch has the name at request offset
        // 16.
        putBe16(answer + 8, kCtReject);
        for (const Switch &s : fabric) {
            if (memcmp(request + 16, s.name, 8) == 0) {
                putBe16(answer + 8, kCtAccept);
                answer[17] = s.domain;
            }
        }
        // With no switches at all the request is unsupported rather than rejected.
        return !fabric.empty();
    }
    if (type == 0xFC && (command == 0x011C || command == 0x0112) && answerSize >= 24) {
        auto name = values.find("fabric.port_name");
        // sanWwn writes the 8 name bytes straight to offset 16, hence the 24-byte minimum.
        if (name == values.end() || !sanWwn(name->second, answer + 16)) return false;
        putBe16(answer + 8, kCtAccept);
        return true;
    }
    uint64_t paths = 0;
    if (type == 0xFA && command == 0x0400 && requestSize >= 68 && answerSize >= kFtrHeaderSize &&
        sanNumber(values, "fabric.paths", paths)) {
        putBe16(answer + 8, kCtAccept);
        memcpy(answer + 20, request + 44, 4);
        putBe32(answer + 44, static_cast<uint32_t>(paths));
        // The count above reports all paths, but only entries that fit whole are written.
        for (uint64_t i = 0; i < paths && kFtrHeaderSize + kFtrPathSize * (i + 1) <= answerSize; ++i) {
            uint8_t *entry = answer + kFtrHeaderSize + kFtrPathSize * i;
            // With more paths than switches the extra entries keep a zero name.
            if (i < fabric.size()) memcpy(entry, fabric[i].name, 8);
            putBe32(entry + 20, static_cast<uint32_t>(i + 1));
            putBe32(entry + 32, static_cast<uint32_t>(i + 2));
        }
        return true;
    }
    if (type == 0xFA && command == 0x0401 && requestSize >= 36 && answerSize >= 20 && !fabric.empty()) {
        putBe16(answer + 8, kCtAccept);
        // The four bytes at offset 32 go back unchanged, so the request needs 36 bytes and the
        // answer 20.
        memcpy(answer + 16, request + 32, 4);
        return true;
    }
    return false;
}

SD_UINT32 dumpCall(int handle, const char *name, const char *kind, SD_UINT32 none, SD_PUINT8 buffer,
                   SD_UINT32 *size) {
    SanCall san(handle, name);
    if (SD_UINT32 status = san.refused()) return status;
    if (!buffer || !size) return san.call().done(SDERR_INVALID_PARAMETER);
    std::string path = sanDumpPath(san.dir(), san.instance(), kind);
    auto asFile = san.values().find("dump_as_file");
    // The file's path is handed out instead of its contents when dump_as_file names this kind and
    // the file exists.
    if (asFile != san.values().end() && asFile->second == kind && access(path.c_str(), F_OK) == 0) {
        // The terminator needs a byte as well: a 20-character path fails with a size of 20, and
        // the caller is told 21.
        if (*size <= path.size()) {
            *size = static_cast<SD_UINT32>(path.size() + 1);
            return san.call().done(SDERR_BUFFER_TOO_SMALL);
        }
        memcpy(buffer, path.c_str(), path.size() + 1);
        *size = static_cast<SD_UINT32>(path.size() + 1);
        return san.call().done(SDERR_DUMP_IN_FILE);
    }
    std::ifstream in(path, std::ios::binary);
    // A dump file that does not open means there is no dump, and each caller passes its own status
    // for that.
    if (!in) return san.call().done(none);
    std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size argument carries the room in and the real size out, so the room is saved before it
    // is replaced; a caller with too small a buffer learns what to allocate.
    SD_UINT32 room = *size;
    *size = static_cast<SD_UINT32>(dump.size());
    if (room < dump.size()) return san.call().done(SDERR_BUFFER_TOO_SMALL);
    memcpy(buffer, dump.data(), dump.size());
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 sfpPages(SanCall &san, SD_PUINT8 buffer, SD_UINT32 size) {
    if (!buffer || size < kSfpSize) return san.call().done(SDERR_INVALID_PARAMETER);
    std::vector<uint8_t> a0, a2;
    if (!sanHex(san.values(), "sfp.a0", a0)) return san.call().unsupported();
    // Page A0 is required, but A2 is optional: its half of the buffer stays zero when the key is
    // absent.
    sanHex(san.values(), "sfp.a2", a2);
    memset(buffer, 0, kSfpSize);
    memcpy(buffer, a0.data(), std::min(a0.size(), kPageSize));
    memcpy(buffer + kPageSize, a2.data(), std::min(a2.size(), kPageSize));
    return san.call().done(SD_STATUS_SUCCESS);
}

}  // namespace

extern "C" {

SD_UINT32 SDGetDiscTargetProperty(int Handle, SD_UINT16, SD_UINT16 TargetIndex, SD_UINT16,
                                  DISCTARGETPROPERTY *pProperty) {
    SanCall san(Handle, "SDGetDiscTargetProperty");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pProperty) return san.call().done(SDERR_INVALID_PARAMETER);
    std::vector<Target> targets = san.targets();
    if (TargetIndex >= targets.size()) return san.call().done(SDERR_INVALID_PARAMETER);
    const Target &t = targets[TargetIndex];
    memset(pProperty, 0, sizeof *pProperty);
    memcpy(pProperty->NodeWWN, t.node, 8);
    memcpy(pProperty->PortWWN, t.port, 8);
    memcpy(pProperty->PortID, t.portId, 3);
    pProperty->TargetID = static_cast<SD_UINT16>(t.index);
    pProperty->PortType = t.nvme ? 1 : 0;
    pProperty->PortState = 1;
    pProperty->TargetType = t.nvme ? 2 : 1;
    pProperty->LoopID = t.loop;
    return san.call().done(SD_STATUS_SUCCESS);
}

// Mode 7 known devices, 8 fabric devices, 16 loop devices; a target is in the modes of its "db" key
// (default 7).
SD_UINT32 SDGetPortDatabase(int Handle, SD_UINT32 Mode, DEVICEINFO *pInfo, SD_UINT32 Size) {
    SanCall san(Handle, "SDGetPortDatabase");
    if (SD_UINT32 status = san.refused()) return status;
    // Size may cover this header alone, to ask for TotalDevices; the status is then
    // SDERR_BUFFER_TOO_SMALL if a device is listed.
    constexpr size_t kHeader = offsetof(DEVICEINFO, EntryList);
    if (!pInfo || Size < kHeader) return san.call().done(SDERR_INVALID_PARAMETER);
    std::vector<Target> listed;
    for (const Target &t : san.targets()) {
        std::vector<std::string> modes = sanList(san.values(), t.prefix + "db");
        if (modes.empty()) modes.push_back("7");
        if (std::find(modes.begin(), modes.end(), std::to_string(Mode)) != modes.end()) listed.push_back(t);
    }
    size_t room = (Size - kHeader) / sizeof(DEVICEINFOENTRY);
    size_t count = std::min(room, listed.size());
    memset(pInfo, 0, kHeader);
    // Counts all matches, even those that do not fit; ReturnListEntryCount is the number written.
    pInfo->TotalDevices = static_cast<SD_UINT32>(listed.size());
    pInfo->ReturnListEntryCount = static_cast<SD_UINT32>(count);
    for (size_t i = 0; i < count; ++i) {
        const Target &t = listed[i];
        DEVICEINFOENTRY &entry = pInfo->EntryList[i];
        memset(&entry, 0, sizeof entry);
        memcpy(entry.NodeWWN, t.node, 8);
        memcpy(entry.PortWWN, t.port, 8);
        memcpy(entry.PortID, t.portId, 3);
        uint64_t control = 0;
        sanNumber(san.values(), t.prefix + "control", control);
        entry.ControlFlags = static_cast<SD_UINT8>(control);
        entry.TargetAddress.TargetID = static_cast<SD_UINT16>(t.index);
        entry.DeviceFlags = t.nvme ? 0x800 : 0;
        entry.LoopID = t.loop;
    }
    return san.call().done(count < listed.size() ? SDERR_BUFFER_TOO_SMALL : SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetNVMeTargetInfo(int Handle, DESTINATIONADDRESS *pAddress, NVMETGTINFO *pInfo) {
    SanCall san(Handle, "SDGetNVMeTargetInfo");
    if (SD_UINT32 status = san.refused()) return status;
    Target target;
    // findTarget has to run before target.nvme is read, as it fills target; a SCSI target ends
    // here like an unknown one.
    if (!pInfo || !san.findTarget(pAddress, target) || !target.nvme) return san.call().done(SDERR_INVALID_DEVICE);
    memset(pInfo, 0, sizeof *pInfo);
    pInfo->VendorID = 0x1DE5;
    snprintf(reinterpret_cast<char *>(pInfo->Serial), sizeof pInfo->Serial, "SIMNVME%04u", target.index);
    // Copied without a terminator; what follows in the field stays zero from the clearing above.
    memcpy(pInfo->Model, "KESTRA SIM NVME", 15);
    memcpy(pInfo->FWRevision, "1.0.0   ", 8);
    snprintf(reinterpret_cast<char *>(pInfo->NQN), sizeof pInfo->NQN, "nqn.2026-01.com.kestra:sim:%s",
             sanWwnText(target.port).c_str());
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSendScsiInquiryCmdFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pBuffer, SD_UINT32 Size,
                                 SD_PUINT8 pSense, SD_UINT32 SenseSize) {
    SanCall san(Handle, "SDSendScsiInquiryCmdFC");
    if (SD_UINT32 status = san.refused()) return status;
    Target target;
    if (!pBuffer || !san.findTarget(pAddress, target)) return san.call().done(SDERR_INVALID_DEVICE);
    uint8_t data[kInquirySize] = {0};
    // pAddress is not null here, since findTarget fails on a null address.
    uint16_t lun = pAddress->LunNumber;
    // An absent LUN 0 is still shown as a disk, while other absent numbers get 0x7F, which in SCSI
    // means no device at that LUN. The inquiry itself succeeds either way.
    data[0] = san.hasLun(target, lun) ? static_cast<uint8_t>(san.lunNumber(target, lun, "peripheral", 0))
                                      : (lun == 0 ? 0x00 : 0x7F);
    data[2] = 5;
    // The length counts what follows byte 4: 36 - 5 = 31.
    data[4] = kInquirySize - 5;
    memcpy(data + 8, "KESTRA  SIM DISK        0001", 28);
    memcpy(pBuffer, data, std::min<size_t>(Size, sizeof data));
    (void)pSense;
    (void)SenseSize;
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSendScsiReportLunsCmdFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pBuffer, SD_UINT32 Size,
                                    SD_PUINT8, SD_UINT32) {
    SanCall san(Handle, "SDSendScsiReportLunsCmdFC");
    if (SD_UINT32 status = san.refused()) return status;
    Target target;
    if (!pBuffer || Size < 8 || !san.findTarget(pAddress, target)) return san.call().done(SDERR_INVALID_DEVICE);
    std::vector<uint16_t> luns = san.luns(target);
    memset(pBuffer, 0, Size);
    // The length covers all LUNs at 8 bytes each, even when fewer entries fit: three LUNs give 24.
    putBe32(pBuffer, static_cast<uint32_t>(8 * luns.size()));
    for (size_t i = 0; i < luns.size() && 8 + 8 * (i + 1) <= Size; ++i) {
        uint8_t *entry = pBuffer + 8 + 8 * i;
        // Numbers below 256 use the single-byte form; from there on 0x40 marks the flat form,
        // which also holds the high six bits: LUN 300 is stored as 41 2C.
        entry[0] = luns[i] < 256 ? 0 : static_cast<uint8_t>(0x40 | luns[i] >> 8);
        entry[1] = static_cast<uint8_t>(luns[i]);
    }
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSendScsiReadCapacityCmdFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pBuffer, SD_UINT32 Size,
                                      SD_PUINT8 pSense, SD_UINT32 SenseSize) {
    SanCall san(Handle, "SDSendScsiReadCapacityCmdFC");
    if (SD_UINT32 status = san.refused()) return status;
    Target target;
    if (!pBuffer || Size < 8 || !san.findTarget(pAddress, target)) return san.call().done(SDERR_INVALID_DEVICE);
    if (!san.hasLun(target, pAddress->LunNumber)) return san.call().done(notPresentLun(pSense, SenseSize));
    uint64_t last = san.lunNumber(target, pAddress->LunNumber, "blocks", 1) - 1;
    // The 32-bit field cannot hold larger addresses; all ones is the SCSI sign to use the 16-byte
    // command, which readCapacity16 answers.
    putBe32(pBuffer, last > 0xFFFFFFFEull ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
    putBe32(pBuffer + 4, static_cast<uint32_t>(san.lunNumber(target, pAddress->LunNumber, "block_size", 512)));
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSendScsiPassThruFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pCdb, SD_UINT32 CdbLength,
                               SD_PUINT8, SD_UINT32, SD_PUINT8 pDataIn, SD_UINT32 DataInLength, SD_PUINT8 pSense,
                               SD_UINT32 SenseSize) {
    SanCall san(Handle, "SDSendScsiPassThruFC");
    if (SD_UINT32 status = san.refused()) return status;
    Target target;
    if (!pCdb || CdbLength < 6 || !san.findTarget(pAddress, target)) return san.call().done(SDERR_INVALID_DEVICE);
    uint16_t lun = pAddress->LunNumber;
    // TEST UNIT READY returns no data and treats a missing LUN 0 its own way, so it is handled
    // before the buffer and LUN checks.
    if (pCdb[0] == 0x00) return san.call().done(testUnitReady(san, target, lun, pSense, SenseSize));
    if (!pDataIn) return san.call().done(SDERR_INVALID_PARAMETER);
    if (!san.hasLun(target, lun)) return san.call().done(notPresentLun(pSense, SenseSize));
    // Only the vital product data form of INQUIRY is served here; a plain one falls through to the
    // invalid opcode answer.
    if (pCdb[0] == 0x12 && (pCdb[1] & 1))
        return san.call().done(vpdPage(san, target, lun, pCdb[2], pDataIn, DataInLength, pSense, SenseSize));
    if (pCdb[0] == 0x9E && CdbLength >= 16)
        return san.call().done(readCapacity16(san, target, lun, pDataIn, DataInLength));
    // Sense 5/20/00 is illegal request, invalid command operation code.
    return san.call().done(checkCondition(pSense, SenseSize, 5, 0x20, 0));
}

SD_UINT32 kra_get_os_device_name_by_handle(int Handle, SD_UINT16 TargetID, SD_UINT16 Lun, char *pName) {
    SanCall san(Handle, "kra_get_os_device_name_by_handle");
    if (SD_UINT32 status = san.refused()) return status;
    std::vector<Target> targets = san.targets();
    if (!pName || TargetID >= targets.size()) return san.call().done(SDERR_INVALID_PARAMETER);
    std::string name = san.lunText(targets[TargetID], Lun, "os");
    // pName must have room for 256 bytes; when the LUN has no os key it gets an empty string along
    // with SDERR_INVALID_DEVICE.
    snprintf(pName, 256, "%s", name.c_str());
    return san.call().done(name.empty() ? SDERR_INVALID_DEVICE : SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetSFPData(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size) {
    SanCall san(Handle, "SDGetSFPData");
    if (SD_UINT32 status = san.refused()) return status;
    return sfpPages(san, pBuffer, Size);
}

SD_UINT32 SDGetSFPDataEx(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32) {
    SanCall san(Handle, "SDGetSFPDataEx");
    if (SD_UINT32 status = san.refused()) return status;
    return sfpPages(san, pBuffer, Size);
}

SD_UINT32 SDReadSFPData(int Handle, SD_UINT16, SD_UINT16 DeviceAddress, SD_PUINT8 pBuffer, SD_UINT32 Length,
                        SD_UINT32 Offset, SD_UINT32, SD_UINT32 *pExitParameter) {
    SanCall san(Handle, "SDReadSFPData");
    if (SD_UINT32 status = san.refused()) return status;
    if (pExitParameter) *pExitParameter = 0;
    const char *key = DeviceAddress == 0xA0 ? "sfp.a0" : DeviceAddress == 0xA2 ? "sfp.a2" : nullptr;
    // Offset is tested before the subtraction, which would otherwise wrap: at offset 250 a length
    // of 6 passes and 7 is refused.
    if (!key || !pBuffer || Offset > kPageSize || Length > kPageSize - Offset) {
        if (pExitParameter) *pExitParameter = 1;
        return san.call().done(SDERR_INVALID_PARAMETER);
    }
    std::vector<uint8_t> page;
    if (!sanHex(san.values(), key, page)) return san.call().unsupported();
    // Pads a short page with zeros and cuts a long one, so the copy below stays inside 256 bytes.
    page.resize(kPageSize, 0);
    memcpy(pBuffer, page.data() + Offset, Length);
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetFwDump(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 *pSize) {
    return dumpCall(Handle, "SDGetFwDump", "fwdump", SDERR_NO_DUMP, pBuffer, pSize);
}

SD_UINT32 SDGetMPIFwDump(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 *pSize) {
    return dumpCall(Handle, "SDGetMPIFwDump", "mpidump", SDERR_NO_MPI_DUMP, pBuffer, pSize);
}

SD_UINT32 SDSendCTPassThru(int Handle, SD_PUINT8 pRequest, SD_UINT32 RequestSize, SD_PUINT8 pResponse,
                           SD_UINT32 ResponseSize) {
    SanCall san(Handle, "SDSendCTPassThru");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pRequest || !pResponse) return san.call().done(SDERR_INVALID_PARAMETER);
    // ctAnswer may already have cleared pResponse when it returns false.
    if (!ctAnswer(san.values(), pRequest, RequestSize, pResponse, ResponseSize)) return san.call().unsupported();
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSendElsEcho(int Handle, SD_UINT16, DESTINATIONADDRESS *, SD_PUINT8 pRequest, SD_UINT32 RequestSize,
                        SD_PUINT8 pResponse, SD_UINT32 *pResponseSize) {
    SanCall san(Handle, "SDSendElsEcho");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pRequest || !pResponse || !pResponseSize) return san.call().done(SDERR_INVALID_PARAMETER);
    *pResponseSize = std::min(*pResponseSize, RequestSize);
    memcpy(pResponse, pRequest, *pResponseSize);
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSendElsPassThru(int Handle, SD_UINT16, DESTINATIONADDRESS *, SD_PUINT8 pRequest, SD_UINT32 RequestSize,
                            SD_PUINT8 pResponse, SD_UINT32 *pResponseSize, SD_UINT32 ElsCommand) {
    SanCall san(Handle, "SDSendElsPassThru");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pRequest || !pResponse || !pResponseSize) return san.call().done(SDERR_INVALID_PARAMETER);
    std::vector<uint8_t> answer;
    if (ElsCommand == 0x10) {
        // ECHO sends the payload back with its first byte set to 0x02, the ELS accept code; an
        // empty request gives an empty answer.
        answer.assign(pRequest, pRequest + RequestSize);
        if (!answer.empty()) answer[0] = 0x02;
    } else if (ElsCommand == 0x18) {
        if (!sanHex(san.values(), "rdp", answer)) return san.call().unsupported();
    } else if (ElsCommand == 0x81) {
        answer.assign(8, 0);
        answer[0] = 0x02;
    } else {
        return san.call().unsupported();
    }
    *pResponseSize = std::min(*pResponseSize, static_cast<SD_UINT32>(answer.size()));
    // The size has just been lowered to the smaller of room and answer, so the copy overruns
    // neither buffer.
    memcpy(pResponse, answer.data(), *pResponseSize);
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetAen(int Handle, ASYNCEVENT *pEvents, SD_UINT32 Size, SD_UINT32 *pCount) {
    Call call(Handle, "SDGetAen");
    if (call.status()) return call.status();
    if (!pEvents || !pCount || Size < sizeof(ASYNCEVENT)) return call.done(SDERR_INVALID_PARAMETER);
    *pCount = 0;
    std::string path = sanPath(call.store().dir(), call.instance());
    SanValues values;
    // Without a SanCall there is no refused() step: a SAN file that readSan rejects is a driver
    // failure here, not an unsupported call.
    if (!readSan(path, values)) return call.done(SDERR_DRIVER_FAILED);
    std::vector<std::string> events = sanList(values, "events");
    size_t room = Size / sizeof(ASYNCEVENT);
    for (size_t i = 0; i < events.size() && i < room; ++i) {
        pEvents[i] = ASYNCEVENT{};
        pEvents[i].EventCode = static_cast<SD_UINT32>(strtoul(events[i].c_str(), nullptr, 0));
    }
    *pCount = static_cast<SD_UINT32>(events.size());
    // Events are delivered once, so the key is removed from the file after a read; without events
    // the file is not rewritten.
    if (!events.empty()) {
        values.erase("events");
        writeSan(path, values);
    }
    return call.done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetPrivStats(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size) {
    SanCall san(Handle, "SDGetPrivStats");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pBuffer || Size < kStatsSize) return san.call().done(SDERR_INVALID_PARAMETER);
    // Separates a missing key, which is unsupported, from an empty one, which gives 512 zero
    // bytes.
    if (san.values().find("privstats") == san.values().end()) return san.call().unsupported();
    std::vector<std::string> counters = sanList(san.values(), "privstats");
    memset(pBuffer, 0, kStatsSize);
    for (size_t i = 0; i < counters.size() && i < kStatsSize / 4; ++i) {
        uint32_t value = static_cast<uint32_t>(strtoul(counters[i].c_str(), nullptr, 0));
        // Least significant byte first, unlike the SCSI data: 0x01020304 is stored as 04 03 02 01.
        for (int b = 0; b < 4; ++b) pBuffer[4 * i + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetLunQosEnable(int Handle, SD_UINT16, SD_PUINT8 pEnabled) {
    SanCall san(Handle, "SDGetLunQosEnable");
    if (SD_UINT32 status = san.refused()) return status;
    uint64_t enabled = 0;
    if (!pEnabled) return san.call().done(SDERR_INVALID_PARAMETER);
    if (!sanNumber(san.values(), "qos.enable", enabled)) return san.call().unsupported();
    *pEnabled = enabled ? 1 : 0;
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetLunQos(int Handle, SD_UINT16, SD_LUN_QOS *pQos, SD_UINT32) {
    SanCall san(Handle, "SDGetLunQos");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pQos) return san.call().done(SDERR_INVALID_PARAMETER);
    std::vector<uint8_t> data;
    // WWPN is read from the caller's structure and picks the key, so it must be set before the
    // call.
    if (!sanHex(san.values(), "qos." + sanWwnText(pQos->WWPN), data)) return san.call().done(SDERR_INVALID_DEVICE);
    memset(pQos->LunQosData, 0, sizeof pQos->LunQosData);
    memcpy(pQos->LunQosData, data.data(), std::min(data.size(), kQosDataSize));
    return san.call().done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDSetLunQos(int Handle, SD_UINT16, SD_LUN_QOS *pQos) {
    SanCall san(Handle, "SDSetLunQos");
    if (SD_UINT32 status = san.refused()) return status;
    if (!pQos) return san.call().done(SDERR_INVALID_PARAMETER);
    san.call().load();
    std::string key = "qos." + sanWwnText(pQos->WWPN);
    // Only an existing entry can be replaced; a port name without a key is journalled as a failure
    // and nothing is stored.
    if (san.values().find(key) == san.values().end()) return san.call().journal(key, SDERR_INVALID_DEVICE);
    san.mutableValues()[key] = hexBytes(pQos->LunQosData, sizeof pQos->LunQosData, 0);
    SD_UINT32 status = san.save() ? SD_STATUS_SUCCESS : SDERR_DRIVER_FAILED;
    return san.call().journal(key, status, pQos->LunQosData, sizeof pQos->LunQosData);
}

}  // extern "C"
