#include "simstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "proptext.h"

namespace vsim {

namespace {

std::mutex g_storeMutex;

bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool makeDir(const std::string &path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool makeDirs(const std::string &path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        if (!makeDir(path.substr(0, pos))) return false;
    }
    return makeDir(path);
}

void appendLine(const std::string &path, const std::string &line) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

std::string trim(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string joinNumbers(const std::vector<uint32_t> &numbers, bool inHex) {
    std::string text;
    for (uint32_t number : numbers) {
        if (!text.empty()) text += ",";
        text += inHex ? hex(number) : std::to_string(number);
    }
    return text;
}

bool splitNumbers(const std::string &text, std::vector<uint32_t> &numbers) {
    numbers.clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        uint64_t value = 0;
        if (!parseNumber(trim(item), UINT32_MAX, value)) return false;
        numbers.push_back(static_cast<uint32_t>(value));
    }
    return true;
}

bool getNumber(const KeyValues &values, const std::string &key, uint64_t max, uint64_t &value) {
    auto it = values.find(key);
    return it != values.end() && parseNumber(it->second, max, value);
}

std::string regionFile(const std::string &adapterDir, uint32_t code) {
    return adapterDir + "/flash/" + hex(code) + ".bin";
}

const char *nvramFile(uint32_t region) {
    return region == SD_NVRAM_INITIAL ? "/nvram-initial.bin" : "/nvram-current.bin";
}

}  // namespace

std::string storeDirFromEnvironment() {
    const char *dir = getenv("VADUDERI_SIM_DIR");
    return dir && *dir ? dir : kDefaultStoreDir;
}

StoreLock::StoreLock(const std::string &dir) : guard_(g_storeMutex) {
    if (!fileExists(dir + "/store.txt")) return;  // not a store: leave the folder alone
    fd_ = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
}

StoreLock::~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the flock
}

// --- text helpers ---

std::string hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string hexBytes(const uint8_t *data, size_t size, char separator) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < size; ++i) {
        if (i && separator) text += separator;
        snprintf(pair, sizeof pair, "%02x", data[i]);
        text += pair;
    }
    return text;
}

bool parseNumber(const std::string &text, uint64_t max, uint64_t &value) {
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long parsed = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

bool parseBytes(const std::string &text, uint8_t *out, size_t size) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == '-' || c == ' ') continue;
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.size() != size * 2) return false;
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(strtoul(digits.substr(i * 2, 2).c_str(), nullptr, 16));
    }
    return true;
}

// --- files ---

bool readKeyValues(const std::string &path, KeyValues &values) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        values[trim(text.substr(0, equals))] = trim(text.substr(equals + 1));
    }
    return true;
}

bool writeFileAtomic(const std::string &path, const std::string &contents) {
    std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == contents.size() && close(fd) == 0;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool writeKeyValues(const std::string &path, const KeyValues &values) {
    std::string text;
    for (const auto &entry : values) text += entry.first + " = " + entry.second + "\n";
    return writeFileAtomic(path, text);
}

bool readBinary(const std::string &path, Bytes &data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> readLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// --- store ---

std::string Store::portDir(uint32_t instance) const { return dir_ + "/ports/" + std::to_string(instance); }

std::string Store::adapterDir(const std::string &id) const { return dir_ + "/adapters/" + id; }

bool Store::exists() const { return fileExists(dir_ + "/store.txt"); }

bool Store::create(std::string *error) const {
    if (exists()) {
        if (error) *error = "a store already exists in " + dir_;
        return false;
    }
    if (!makeDirs(dir_ + "/adapters") || !makeDirs(dir_ + "/ports")) {
        if (error) *error = "cannot create " + dir_ + ": " + strerror(errno);
        return false;
    }
    KeyValues values{{"library_version", kDefaultLibraryVersion}, {"debug", "1"},
                     {"next_adapter", "0"}, {"next_instance", "0"}};
    if (!saveSettings(values)) {
        if (error) *error = "cannot write " + dir_ + "/store.txt";
        return false;
    }
    return true;
}

KeyValues Store::settings() const {
    KeyValues values;
    readKeyValues(dir_ + "/store.txt", values);
    return values;
}

bool Store::saveSettings(const KeyValues &values) const { return writeKeyValues(dir_ + "/store.txt", values); }

std::string Store::libraryVersion() const {
    KeyValues values = settings();
    auto it = values.find("library_version");
    return it == values.end() ? kDefaultLibraryVersion : it->second;
}

uint32_t Store::nextAdapterNumber() const {
    uint64_t next = 0;
    getNumber(settings(), "next_adapter", UINT32_MAX, next);
    return static_cast<uint32_t>(next);
}

uint32_t Store::nextInstance() const {
    uint64_t next = 0;
    getNumber(settings(), "next_instance", kMaxInstances, next);
    return static_cast<uint32_t>(next);
}

bool Store::commitAdded(uint32_t adapters, uint32_t instances) const {
    KeyValues values = settings();
    values["next_adapter"] = std::to_string(nextAdapterNumber() + adapters);
    values["next_instance"] = std::to_string(nextInstance() + instances);
    return saveSettings(values);
}

bool Store::saveAdapter(const Adapter &adapter) const {
    std::string dir = adapterDir(adapter.id);
    if (!makeDirs(dir + "/flash")) return false;
    std::string layout;
    for (const RegionDef &region : adapter.layout) {
        layout += hex(region.code) + " " + hex(region.size) + " " + hex(region.offset) + "\n";
    }
    return writeFileAtomic(dir + "/layout.txt", layout) && saveAdapterInfo(adapter);
}

bool Store::saveAdapterInfo(const Adapter &adapter) const {
    KeyValues values{{"preset", adapter.preset},
                     {"chip_type", std::to_string(adapter.chipType)},
                     {"instances", joinNumbers(adapter.instances, false)},
                     {"vpd_regions", joinNumbers(adapter.vpdRegions, true)},
                     {"flash_capabilities", hex(adapter.flashCapabilities)},
                     {"session_token", hex(adapter.sessionToken)},
                     {"session_started", std::to_string(adapter.sessionStarted)}};
    return writeKeyValues(adapterDir(adapter.id) + "/adapter.txt", values);
}

bool Store::loadAdapter(const std::string &id, Adapter &adapter) const {
    KeyValues values;
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!readKeyValues(adapterDir(id) + "/adapter.txt", values)) return false;
    uint64_t chipType = 12, capabilities = 0, token = 0, started = 0;
    getNumber(values, "chip_type", 255, chipType);
    getNumber(values, "flash_capabilities", UINT64_MAX, capabilities);
    getNumber(values, "session_token", UINT32_MAX, token);
    getNumber(values, "session_started", INT64_MAX, started);
    adapter.id = id;
    adapter.preset = values["preset"];
    adapter.chipType = static_cast<int>(chipType);
    adapter.flashCapabilities = capabilities;
    adapter.sessionToken = static_cast<uint32_t>(token);
    adapter.sessionStarted = static_cast<int64_t>(started);
    if (!splitNumbers(values["instances"], adapter.instances)) return false;
    if (!splitNumbers(values["vpd_regions"], adapter.vpdRegions)) return false;
    adapter.layout.clear();
    for (const std::string &line : readLines(adapterDir(id) + "/layout.txt")) {
        std::stringstream stream(line);
        std::string code, size, offset;
        uint64_t c = 0, s = 0, o = 0;
        if (!(stream >> code >> size >> offset)) continue;
        if (!parseNumber(code, UINT32_MAX, c) || !parseNumber(size, UINT32_MAX, s) ||
            !parseNumber(offset, UINT32_MAX, o) || s == 0 || o + s > UINT32_MAX) {
            return false;
        }
        adapter.layout.push_back({static_cast<uint32_t>(c), static_cast<uint32_t>(s), static_cast<uint32_t>(o)});
    }
    return true;
}

std::vector<std::string> Store::adapterIds() const {
    std::vector<std::string> ids;
    for (uint32_t id = 0, next = nextAdapterNumber(); id < next; ++id) {
        std::string name = std::to_string(id);
        if (fileExists(adapterDir(name) + "/adapter.txt")) ids.push_back(name);
    }
    return ids;
}

bool Store::savePort(const Port &port) const {
    std::string dir = portDir(port.instance);
    if (!makeDirs(dir)) return false;
    KeyValues values{{"adapter", port.adapterId}, {"index", std::to_string(port.index)}};
    recordsToText(port.records, values);
    return writeKeyValues(dir + "/port.txt", values);
}

bool Store::portExists(uint32_t instance) const {
    return instance < kMaxInstances && fileExists(portDir(instance) + "/port.txt");
}

bool Store::loadPort(uint32_t instance, Port &port) const {
    KeyValues values;
    if (instance >= kMaxInstances || !readKeyValues(portDir(instance) + "/port.txt", values)) return false;
    uint64_t index = 0;
    if (!getNumber(values, "index", 3, index)) return false;
    port.instance = instance;
    port.adapterId = values["adapter"];
    port.index = static_cast<uint32_t>(index);
    port.records = PortRecords{};
    return recordsFromText(values, port.records, nullptr);
}

KeyValues Store::adapterFaults(const std::string &id) const {
    KeyValues faults;
    readKeyValues(adapterDir(id) + "/faults.txt", faults);
    return faults;
}

bool Store::saveAdapterFaults(const std::string &id, const KeyValues &faults) const {
    return writeKeyValues(adapterDir(id) + "/faults.txt", faults);
}

KeyValues Store::portFaults(uint32_t instance) const {
    KeyValues faults;
    readKeyValues(portDir(instance) + "/faults.txt", faults);
    return faults;
}

bool Store::savePortFaults(uint32_t instance, const KeyValues &faults) const {
    return writeKeyValues(portDir(instance) + "/faults.txt", faults);
}

bool Store::readRegion(const Adapter &adapter, const RegionDef &region, Bytes &data) const {
    data.clear();
    std::string path = regionFile(adapterDir(adapter.id), region.code);
    if (fileExists(path) && !readBinary(path, data)) return false;
    data.resize(region.size, kErasedByte);
    return true;
}

bool Store::writeRegion(const Adapter &adapter, const RegionDef &region, const Bytes &data) const {
    if (data.size() != region.size) return false;
    // The erased tail is not stored: reads pad the file with erased bytes.
    auto end = data.end();
    while (end != data.begin() && *(end - 1) == kErasedByte) --end;
    std::string path = regionFile(adapterDir(adapter.id), region.code);
    return writeFileAtomic(path, std::string(data.begin(), end));
}

bool Store::readNvram(uint32_t instance, uint32_t region, Bytes &image) const {
    image.clear();
    std::string path = portDir(instance) + nvramFile(region);
    if (fileExists(path) && !readBinary(path, image)) return false;
    image.resize(kNvramSize, kErasedByte);
    return true;
}

bool Store::writeNvram(uint32_t instance, uint32_t region, const Bytes &image) const {
    if (image.size() != kNvramSize) return false;
    return writeFileAtomic(portDir(instance) + nvramFile(region), std::string(image.begin(), image.end()));
}

void Store::journal(const std::string &line) const { appendLine(dir_ + "/journal.log", line); }

std::vector<std::string> Store::journalLines() const { return readLines(dir_ + "/journal.log"); }

void Store::countUnsupported(const std::string &call, uint32_t instance) const {
    appendLine(dir_ + "/unsupported.log", call + " instance=" + std::to_string(instance));
}

std::vector<std::string> Store::unsupportedLines() const { return readLines(dir_ + "/unsupported.log"); }

void Store::debug(const std::string &line) const {
    if (settings()["debug"] != "0") appendLine(dir_ + "/debug.log", line);
}

}  // namespace vsim
