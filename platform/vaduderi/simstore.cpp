/*
 * Keeps simulated adapters, ports, flash regions and logs as files in one folder that several
 * processes can share, with a parsed copy in memory. A StoreLock takes the process mutex, then the
 * flock on the store, and reads changes.log to drop stale cache entries. While a thread holds it,
 * Store methods on the same folder use the cache; otherwise they go straight to the files. Writers
 * replace a file and then report its path through changed(), which is what keeps the other
 * processes' caches right. Sequences that load, modify and save need the lock around the whole
 * sequence.
 */
#include "simstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "proptext.h"

namespace vsim {

namespace {

constexpr const char *kChangesFile = "changes.log";
// Upper limit for one read of changes.log in sync(), which keeps the buffer on the stack.
constexpr size_t kChangesChunk = 64 * 1024;

std::mutex g_storeMutex;
uint64_t g_fileOperations = 0;

// Relaxed order is enough: the counter is a plain tally, and no other data is published through
// it.
void countOperation() { __atomic_add_fetch(&g_fileOperations, 1, __ATOMIC_RELAXED); }

bool fileExists(const std::string &path) {
    struct stat st;
    countOperation();
    return stat(path.c_str(), &st) == 0;
}

// A port as its files hold it: absent, unreadable or read.
struct CachedPort {
    bool exists = false;
    // exists without readable means that port.txt is there but did not parse: portExists() then
    // says yes and loadPort() says no.
    bool readable = false;
    Port port;
};

// The process's parsed copy of one store, guarded by g_storeMutex.
struct StoreState {
    std::string dir;
    // Process that opened the descriptors. StoreLock compares it with getpid() to notice a fork.
    pid_t pid = 0;
    int lockFd = -1;
    int changesFd = -1;
    off_t offset = 0;  // changes.log read up to here
    // Log descriptors by log name. They stay open between locks until resetState() closes them.
    std::map<std::string, int> appendFds;
    std::map<std::string, std::optional<KeyValues>> keyValues;  // by path below the store
    std::map<uint32_t, CachedPort> ports;
    // An empty optional remembers a failed read, so a missing or broken adapter is not read again
    // until changes.log names it.
    std::map<std::string, std::optional<Adapter>> adapters;
    std::optional<std::vector<std::string>> adapterIds;
};

StoreState g_state;
// Set per thread, so a thread without the lock sees NULL here and never touches g_state's cache,
// even while another thread holds the lock.
thread_local StoreState *t_held = nullptr;  // the state whose lock this thread holds

void closeFd(int &fd) {
    if (fd >= 0) {
        countOperation();
        close(fd);
    }
    fd = -1;
}

// Closes the descriptors before the assignment, which would otherwise lose their numbers and leak
// them. After a fork this closes just the child's copies. The child must open its own lock file,
// because an inherited descriptor shares the parent's flock and would not keep the two apart.
void resetState(StoreState &state, const std::string &dir) {
    closeFd(state.lockFd);
    closeFd(state.changesFd);
    for (auto &entry : state.appendFds) closeFd(entry.second);
    state = StoreState{};
    state.dir = dir;
    state.pid = getpid();
}

void clearCache(StoreState &state) {
    state.keyValues.clear();
    state.ports.clear();
    state.adapters.clear();
    state.adapterIds.reset();
}

// First number of a path part such as "ports/12/port.txt"; false when it is not a number.
bool pathNumber(const std::string &part, uint32_t &number) {
    // At most nine digits, so the largest value, 999999999, fits in 32 bits and stoul cannot
    // overflow.
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    number = static_cast<uint32_t>(std::stoul(part));
    return true;
}

// Drops what the cache holds of the file at the path below the store.
void forget(StoreState &state, const std::string &path) {
    // The path is cut at its first two slashes: "ports/12/port.txt" gives top "ports", item "12"
    // and file "port.txt". For "adapters/3/flash/0x1.bin" the file part is "flash/0x1.bin", which
    // matches nothing below, as region contents are not cached.
    state.keyValues.erase(path);
    size_t slash = path.find('/');
    size_t second = slash == std::string::npos ? std::string::npos : path.find('/', slash + 1);
    std::string top = path.substr(0, slash);
    std::string item = slash == std::string::npos ? "" : path.substr(slash + 1, second - slash - 1);
    std::string file = second == std::string::npos ? "" : path.substr(second + 1);
    uint32_t instance = 0;
    if (path == "store.txt") {
        // store.txt holds next_adapter, the bound up to which readAdapterIds() searches, so the id
        // list goes with it.
        state.adapterIds.reset();
    } else if (top == "ports" && pathNumber(item, instance)) {
        // Any file below the port's folder drops the parsed port, including its faults and NVRAM
        // images. That costs a re-read but loses nothing.
        state.ports.erase(instance);
    } else if (top == "adapters" && (file == "adapter.txt" || file == "layout.txt")) {
        state.adapters.erase(item);
        state.adapterIds.reset();
    }
}

// Opens the lock and change files of the store; false when the folder holds no store.
bool attach(StoreState &state) {
    if (state.lockFd >= 0) return true;
    // Tested before the opens below, since O_CREAT would otherwise leave lock and changes.log in a
    // folder that is not a store.
    if (!fileExists(state.dir + "/store.txt")) return false;
    countOperation();
    state.lockFd = open((state.dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    countOperation();
    state.changesFd =
        open((state.dir + "/" + kChangesFile).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct stat st;
    countOperation();
    if (state.lockFd < 0 || state.changesFd < 0 || fstat(state.changesFd, &st) != 0) {
        resetState(state, state.dir);
        return false;
    }
    // The cache is empty at this point, so older lines have nothing to drop. Lines added between
    // here and the flock lie past this offset and are read by sync().
    state.offset = st.st_size;
    return true;
}

bool lockFile(int fd, int operation) {
    // LOCK_EX blocks until the other holder lets go. A signal interrupts the wait with EINTR,
    // which is no failure, so the call is repeated.
    countOperation();
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

enum class Sync { Current, Replaced, Gone };

// Under the flock: drops what other processes changed since the last call (one fstat when nothing
// did). changes.log is only ever appended to: once unlinked, the store was removed.
Sync sync(StoreState &state) {
    struct stat st;
    countOperation();
    if (fstat(state.changesFd, &st) != 0) return Sync::Gone;
    // The descriptor still refers to the removed file. If the path now names another one, the
    // store was created anew and attaching again can succeed.
    if (st.st_nlink == 0) {
        countOperation();
        return stat((state.dir + "/" + kChangesFile).c_str(), &st) == 0 ? Sync::Replaced : Sync::Gone;
    }
    // The log became shorter than what was read, so it no longer tells what changed. The whole
    // cache is dropped and reading goes on from the new end.
    if (st.st_size < state.offset) {
        clearCache(state);
        state.offset = st.st_size;
    }
    while (state.offset < st.st_size) {
        char chunk[kChangesChunk];
        size_t want = static_cast<size_t>(std::min<off_t>(st.st_size - state.offset, sizeof chunk));
        countOperation();
        ssize_t got = pread(state.changesFd, chunk, want, state.offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Only whole lines are consumed. From "ports/3/port.txt\nadap" the first line is handled
        // and the offset moves by 17 bytes, so the next pread starts at "adap".
        std::string text(chunk, static_cast<size_t>(got));
        size_t begin = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
            forget(state, text.substr(begin, end - begin));
            begin = end + 1;
        }
        if (begin == 0) break;  // a line still being written is read next time
        state.offset += static_cast<off_t>(begin);
    }
    return Sync::Current;
}

// write() may take part of the text, so the loop continues from what was written until nothing is
// left. On false, a part may already be in the file.
bool writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        countOperation();
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An existing path counts as success, so two processes creating the same folder do not fail each
// other.
bool makeDir(const std::string &path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool makeDirs(const std::string &path) {
    // The search starts at 1 to skip a leading slash: "/a/b" creates "/a", then "/a/b". An empty
    // prefix would make mkdir fail.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        if (!makeDir(path.substr(0, pos))) return false;
    }
    return makeDir(path);
}

int openAppend(const std::string &path) {
    countOperation();
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void appendLine(const std::string &path, const std::string &line) {
    int fd = openAppend(path);
    if (fd < 0) return;
    writeAll(fd, line + "\n");
    closeFd(fd);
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

// Reverses joinNumbers(). Empty text gives an empty list and succeeds, while "1,,2" fails at its
// empty item, leaving the numbers read so far in the list.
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

// Leaves value alone when the key is missing or its text is invalid or above max. Callers rely on
// this by setting their default beforehand.
bool getNumber(const KeyValues &values, const std::string &key, uint64_t max, uint64_t &value) {
    auto it = values.find(key);
    return it != values.end() && parseNumber(it->second, max, value);
}

std::string regionFile(const std::string &adapterDir, uint32_t code) {
    return adapterDir + "/flash/" + hex(code) + ".bin";
}

// Any region other than SD_NVRAM_INITIAL uses the current image's file.
const char *nvramFile(uint32_t region) {
    return region == SD_NVRAM_INITIAL ? "/nvram-initial.bin" : "/nvram-current.bin";
}

}  // namespace

std::string storeDirFromEnvironment() {
    const char *dir = getenv("VADUDERI_SIM_DIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? dir : kDefaultStoreDir;
}

// When the lock cannot be had, the constructor returns without setting held_ or t_held, and Store
// methods then work on the files directly. The mutex is not recursive, so a thread must not create
// a second StoreLock while its first one lives.
StoreLock::StoreLock(const std::string &dir) : guard_(g_storeMutex) {
    StoreState &state = g_state;
    if (state.dir != dir || state.pid != getpid()) resetState(state, dir);  // a forked child shares no flock
    // The store can be removed while this process waits for the flock, so sync() is asked after
    // the lock is taken. A recreated store gets one second attempt with fresh descriptors.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!attach(state)) return;  // not a store: leave the folder alone
        if (!lockFile(state.lockFd, LOCK_EX)) {
            resetState(state, dir);
            return;
        }
        Sync result = sync(state);
        if (result == Sync::Current) {
            held_ = true;
            t_held = &state;
            return;
        }
        lockFile(state.lockFd, LOCK_UN);
        resetState(state, dir);  // removed, or removed and created anew
        if (result == Sync::Gone) return;
    }
}

StoreLock::~StoreLock() {
    if (!held_) return;
    // Cleared before the flock goes, so that this thread stops using the cache first. The cache
    // and descriptors remain for the next lock, whose sync() brings them up to date.
    t_held = nullptr;
    lockFile(g_state.lockFd, LOCK_UN);
}

uint64_t fileOperations() { return __atomic_load_n(&g_fileOperations, __ATOMIC_RELAXED); }

// --- text helpers ---

namespace {

// Tables of the byte-wise CRC-32 and of its slicing by eight bytes.
struct Crc32Tables {
    uint32_t t[8][256];
    Crc32Tables() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied without a branch. For byte 0x80, seven shifts give 1 and the
            // eighth leaves 0xEDB88320.
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            t[0][byte] = crc;
        }
        for (uint32_t byte = 0; byte < 256; ++byte) {
            // t[k][byte] is the effect of the byte followed by k zero bytes, made from the entry
            // for k - 1 by one more bytewise step. Row k - 1 must be filled first.
            for (int k = 1; k < 8; ++k) t[k][byte] = (t[k - 1][byte] >> 8) ^ t[0][t[k - 1][byte] & 0xFFu];
        }
    }
};

}  // namespace

// CRC-32 (IEEE 802.3, reflected), eight bytes a step.
uint32_t crc32(const uint8_t *data, size_t size) {
    // Built once, on the first call; C++ makes concurrent first calls wait for it.
    static const Crc32Tables tables;
    const auto &t = tables.t;
    uint32_t crc = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // The bytes are joined by shifts, so the result does not depend on the host's byte order.
        // The first of the eight has seven more behind it and therefore uses t[7]; the last uses
        // t[0].
        uint32_t low = crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                              static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    // Takes the 0 to 7 bytes left over. For the text "123456789", one step of eight and one pass
    // here give 0xCBF43926. Empty input skips both loops and gives 0.
    for (; i < size; ++i) crc = (crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFFu];
    return ~crc;
}

std::string hex(uint64_t value) {
    // The longest result is "0x" with 16 digits and the terminator, 19 characters.
    char text[24];
    snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// The bytes 0x0a and 0xff with ':' give "0a:ff"; a separator of 0 puts nothing between the pairs.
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
    // strtoull would accept leading blanks and a sign, so the first character has to be a digit.
    // This also refuses "-1", which would otherwise wrap to a huge number.
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 reads the prefix: "0x10" is 16, "10" is 10 and "010" is octal 8. Text behind the
    // number, overflow or a result above max fails and leaves value unchanged.
    unsigned long long parsed = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

// Separators may stand anywhere, but the digits must make exactly size bytes: "00:1b" fits a size
// of 2. Everything is checked before the first byte is stored, so a failure leaves out unchanged.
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
    countOperation();
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        // Split at the first '=', so a value may contain more of them. A repeated key keeps its
        // last value, and entries already in the map stay unless the file names them.
        size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        values[trim(text.substr(0, equals))] = trim(text.substr(equals + 1));
    }
    return true;
}

bool writeFileAtomic(const std::string &path, const std::string &contents) {
    // The temporary file lies beside the target because rename() replaces a file atomically only
    // within one file system. Readers see the old contents or the new, never a half-written file.
    std::string temp = path + ".tmp." + std::to_string(getpid());
    countOperation();
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, contents);
    countOperation();
    // close() stands before "&& ok" so that it runs even after a failed write. Its own result
    // counts because a write error can surface there.
    ok = close(fd) == 0 && ok;
    countOperation();
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Values must not contain line breaks, as readKeyValues() takes one pair per line. Blanks around a
// value are lost when it is read back.
bool writeKeyValues(const std::string &path, const KeyValues &values) {
    std::string text;
    for (const auto &entry : values) text += entry.first + " = " + entry.second + "\n";
    return writeFileAtomic(path, text);
}

bool readBinary(const std::string &path, Bytes &data) {
    countOperation();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    data.clear();
    if (fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) data.insert(data.end(), chunk, chunk + got);
    close(fd);
    // The loop ends with 0 at the end of the file and with -1 on an error, in which case data may
    // hold the part read so far.
    return got == 0;
}

std::vector<std::string> readLines(const std::string &path) {
    std::vector<std::string> lines;
    countOperation();
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// --- store ---

namespace {

// The state of the store at dir when this thread holds its lock, else NULL (files are read directly).
StoreState *heldState(const std::string &dir) { return t_held && t_held->dir == dir ? t_held : nullptr; }

// Numeric ids in ascending order: shorter is smaller.
bool idBefore(const std::string &a, const std::string &b) {
    // Plain text order would put "10" before "9". Comparing lengths first works because the listed
    // ids come from std::to_string and have no leading zeros.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::string Store::portDir(uint32_t instance) const { return dir_ + "/ports/" + std::to_string(instance); }

std::string Store::adapterDir(const std::string &id) const { return dir_ + "/adapters/" + id; }

bool Store::exists() const { return fileExists(dir_ + "/store.txt"); }

// Must follow each write to a cached file. The path has to start with the store's folder, which is
// cut off here. With the lock held, the own cache is corrected at once. The offset is not moved,
// so the next sync() reads this line too and drops the entry again, which is harmless.
void Store::changed(const std::string &path) const {
    std::string below = path.substr(dir_.size() + 1);
    if (StoreState *state = heldState(dir_)) {
        forget(*state, below);
        writeAll(state->changesFd, below + "\n");
    } else {
        appendLine(dir_ + "/" + kChangesFile, below);
    }
}

// A missing file gives an empty map, and under the lock that absence is cached too. An edit made
// without a line in changes.log therefore stays unseen while the entry lives.
KeyValues Store::keyValuesOf(const std::string &path) const {
    StoreState *state = heldState(dir_);
    if (state) {
        auto it = state->keyValues.find(path.substr(dir_.size() + 1));
        if (it != state->keyValues.end()) return it->second ? *it->second : KeyValues{};
    }
    KeyValues values;
    bool read = readKeyValues(path, values);
    if (state) state->keyValues[path.substr(dir_.size() + 1)] = read ? std::optional<KeyValues>(values) : std::nullopt;
    return values;
}

bool Store::create(std::string *error) const {
    if (exists()) {
        if (error) *error = "a store already exists in " + dir_;
        return false;
    }
    // The folders come before store.txt, whose presence is what makes the folder a store. If this
    // step fails, exists() still says no and create() can be called again.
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

KeyValues Store::settings() const { return keyValuesOf(dir_ + "/store.txt"); }

bool Store::saveSettings(const KeyValues &values) const {
    bool saved = writeKeyValues(dir_ + "/store.txt", values);
    changed(dir_ + "/store.txt");
    return saved;
}

std::string Store::libraryVersion() const {
    KeyValues values = settings();
    auto it = values.find("library_version");
    return it == values.end() ? kDefaultLibraryVersion : it->second;
}

// This number is the id for the next adapter and also the exclusive end of the search in
// readAdapterIds().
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

// Reads, raises and writes the counters, so the caller needs the StoreLock to keep two processes
// from giving out the same numbers. With next_adapter at 2, adding one adapter stores 3. An
// adapter saved before this call is not listed until then.
bool Store::commitAdded(uint32_t adapters, uint32_t instances) const {
    KeyValues values = settings();
    values["next_adapter"] = std::to_string(nextAdapterNumber() + adapters);
    values["next_instance"] = std::to_string(nextInstance() + instances);
    return saveSettings(values);
}

// The layout is written before adapter.txt, because adapter.txt makes the adapter appear in the id
// list. If the layout fails, adapter.txt is not written.
bool Store::saveAdapter(const Adapter &adapter) const {
    std::string dir = adapterDir(adapter.id);
    if (!makeDirs(dir + "/flash")) return false;
    std::string layout;
    for (const RegionDef &region : adapter.layout) {
        layout += hex(region.code) + " " + hex(region.size) + " " + hex(region.offset) + "\n";
    }
    bool saved = writeFileAtomic(dir + "/layout.txt", layout);
    changed(dir + "/layout.txt");
    return saved && saveAdapterInfo(adapter);
}

// Rewrites adapter.txt and leaves the layout alone. The keys must match those in readAdapter(),
// which falls back to a default for an absent number.
bool Store::saveAdapterInfo(const Adapter &adapter) const {
    KeyValues values{{"preset", adapter.preset},
                     {"chip_type", std::to_string(adapter.chipType)},
                     {"instances", joinNumbers(adapter.instances, false)},
                     {"vpd_regions", joinNumbers(adapter.vpdRegions, true)},
                     {"flash_capabilities", hex(adapter.flashCapabilities)},
                     {"session_token", hex(adapter.sessionToken)},
                     {"session_started", std::to_string(adapter.sessionStarted)},
                     {"running_set", std::to_string(adapter.runningSet)}};
    std::string path = adapterDir(adapter.id) + "/adapter.txt";
    bool saved = writeKeyValues(path, values);
    changed(path);
    return saved;
}

bool Store::loadAdapter(const std::string &id, Adapter &adapter) const {
    // The id becomes part of a path, so anything but digits is refused.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return false;
    StoreState *state = heldState(dir_);
    if (!state) return readAdapter(id, adapter);
    auto it = state->adapters.find(id);
    if (it == state->adapters.end()) {
        Adapter read;
        it = state->adapters.emplace(id, readAdapter(id, read) ? std::optional<Adapter>(read) : std::nullopt).first;
    }
    if (!it->second) return false;
    // The caller gets a copy. Changes to it reach the store and later loads only through
    // saveAdapter() or saveAdapterInfo().
    adapter = *it->second;
    return true;
}

bool Store::readAdapter(const std::string &id, Adapter &adapter) const {
    KeyValues values;
    if (!readKeyValues(adapterDir(id) + "/adapter.txt", values)) return false;
    // Defaults that stay in place when a key is missing or its number is out of range.
    uint64_t chipType = 12, capabilities = 0, token = 0, started = 0, running = 0;
    getNumber(values, "chip_type", 255, chipType);
    getNumber(values, "running_set", 2, running);
    getNumber(values, "flash_capabilities", UINT64_MAX, capabilities);
    getNumber(values, "session_token", UINT32_MAX, token);
    getNumber(values, "session_started", INT64_MAX, started);
    adapter.id = id;
    adapter.preset = values["preset"];
    adapter.chipType = static_cast<int>(chipType);
    adapter.flashCapabilities = capabilities;
    adapter.sessionToken = static_cast<uint32_t>(token);
    adapter.sessionStarted = static_cast<int64_t>(started);
    adapter.runningSet = static_cast<uint8_t>(running);
    // An absent list reads as empty text and gives an empty list, whereas a malformed one rejects
    // the adapter. By then some fields of the output are already set.
    if (!splitNumbers(values["instances"], adapter.instances)) return false;
    if (!splitNumbers(values["vpd_regions"], adapter.vpdRegions)) return false;
    adapter.layout.clear();
    for (const std::string &line : readLines(adapterDir(id) + "/layout.txt")) {
        std::stringstream stream(line);
        std::string code, size, offset;
        uint64_t c = 0, s = 0, o = 0;
        // A line with fewer than three fields, such as a blank one, is skipped. Three fields with
        // an invalid number reject the whole adapter.
        if (!(stream >> code >> size >> offset)) continue;
        // The sum is formed in 64 bits and cannot wrap: offset 0xFFFFFFFF with size 1 gives
        // 0x100000000 and is refused.
        if (!parseNumber(code, UINT32_MAX, c) || !parseNumber(size, UINT32_MAX, s) ||
            !parseNumber(offset, UINT32_MAX, o) || s == 0 || o + s > UINT32_MAX) {
            return false;
        }
        adapter.layout.push_back({static_cast<uint32_t>(c), static_cast<uint32_t>(s), static_cast<uint32_t>(o)});
    }
    return true;
}

std::vector<std::string> Store::readAdapterIds() const {
    std::vector<std::string> ids;
    // Numbers without an adapter.txt leave gaps in the ids. Counting upwards gives the order that
    // adapterPosition() needs for its binary search.
    for (uint32_t id = 0, next = nextAdapterNumber(); id < next; ++id) {
        std::string name = std::to_string(id);
        if (fileExists(adapterDir(name) + "/adapter.txt")) ids.push_back(name);
    }
    return ids;
}

std::vector<std::string> Store::adapterIds() const {
    StoreState *state = heldState(dir_);
    if (!state) return readAdapterIds();
    if (!state->adapterIds) state->adapterIds = readAdapterIds();
    return *state->adapterIds;
}

size_t Store::adapterCount() const {
    StoreState *state = heldState(dir_);
    if (!state) return readAdapterIds().size();
    if (!state->adapterIds) state->adapterIds = readAdapterIds();
    return state->adapterIds->size();
}

bool Store::adapterIdAt(size_t position, std::string &id) const {
    StoreState *state = heldState(dir_);
    std::vector<std::string> read;
    if (state && !state->adapterIds) state->adapterIds = readAdapterIds();
    if (!state) read = readAdapterIds();
    // Both arms are lvalues of the same type, so the reference binds to the cached or the local
    // list without a copy.
    const std::vector<std::string> &ids = state ? *state->adapterIds : read;
    if (position >= ids.size()) return false;
    id = ids[position];
    return true;
}

bool Store::adapterPosition(const std::string &id, size_t &position) const {
    StoreState *state = heldState(dir_);
    std::vector<std::string> read;
    if (state && !state->adapterIds) state->adapterIds = readAdapterIds();
    if (!state) read = readAdapterIds();
    const std::vector<std::string> &ids = state ? *state->adapterIds : read;
    // With the ids 0, 2 and 10, id "2" is at position 1. For "1" the search also stops at "2", and
    // the comparison below turns that into false.
    auto it = std::lower_bound(ids.begin(), ids.end(), id, idBefore);
    if (it == ids.end() || *it != id) return false;
    position = static_cast<size_t>(it - ids.begin());
    return true;
}

bool Store::savePort(const Port &port) const {
    std::string dir = portDir(port.instance);
    if (!makeDirs(dir)) return false;
    KeyValues values{{"adapter", port.adapterId}, {"index", std::to_string(port.index)}};
    recordsToText(port.records, values);
    bool saved = writeKeyValues(dir + "/port.txt", values);
    changed(dir + "/port.txt");
    return saved;
}

bool Store::portExists(uint32_t instance) const {
    if (instance >= kMaxInstances) return false;
    StoreState *state = heldState(dir_);
    if (!state) return fileExists(portDir(instance) + "/port.txt");
    Port ignored;
    // Called for its side effect: it fills the cache entry read in the next line. The result is
    // ignored because a port that does not parse still exists.
    loadPort(instance, ignored);
    return state->ports[instance].exists;
}

bool Store::loadPort(uint32_t instance, Port &port) const {
    if (instance >= kMaxInstances) return false;
    StoreState *state = heldState(dir_);
    if (!state) return readPort(instance, port);
    auto it = state->ports.find(instance);
    if (it == state->ports.end()) {
        CachedPort cached;
        cached.readable = readPort(instance, cached.port);
        // The extra file test is needed only after a failed read, to tell a broken port.txt from a
        // missing one.
        cached.exists = cached.readable || fileExists(portDir(instance) + "/port.txt");
        it = state->ports.emplace(instance, cached).first;
    }
    if (!it->second.readable) return false;
    port = it->second.port;
    return true;
}

bool Store::readPort(uint32_t instance, Port &port) const {
    KeyValues values;
    if (!readKeyValues(portDir(instance) + "/port.txt", values)) return false;
    uint64_t index = 0;
    // Unlike the numbers in readAdapter(), the index has no default: a missing one or one above 3
    // makes the port unreadable.
    if (!getNumber(values, "index", 3, index)) return false;
    port.instance = instance;
    port.adapterId = values["adapter"];
    port.index = static_cast<uint32_t>(index);
    port.records = PortRecords{};
    return recordsFromText(values, port.records, nullptr);
}

KeyValues Store::adapterFaults(const std::string &id) const { return keyValuesOf(adapterDir(id) + "/faults.txt"); }

bool Store::saveAdapterFaults(const std::string &id, const KeyValues &faults) const {
    bool saved = writeKeyValues(adapterDir(id) + "/faults.txt", faults);
    changed(adapterDir(id) + "/faults.txt");
    return saved;
}

KeyValues Store::portFaults(uint32_t instance) const { return keyValuesOf(portDir(instance) + "/faults.txt"); }

bool Store::savePortFaults(uint32_t instance, const KeyValues &faults) const {
    bool saved = writeKeyValues(portDir(instance) + "/faults.txt", faults);
    changed(portDir(instance) + "/faults.txt");
    return saved;
}

bool Store::readRegion(const Adapter &adapter, const RegionDef &region, Bytes &data) const {
    data.clear();
    std::string path = regionFile(adapterDir(adapter.id), region.code);
    // A region without a file is no error and reads as fully erased; a file that exists but cannot
    // be read is one.
    if (fileExists(path) && !readBinary(path, data)) return false;
    // Pads or cuts to the region's size: 3 stored bytes of a 16-byte region are followed by 13
    // erased ones.
    data.resize(region.size, kErasedByte);
    return true;
}

bool Store::writeRegion(const Adapter &adapter, const RegionDef &region, const Bytes &data) const {
    if (data.size() != region.size) return false;
    // The erased tail is not stored: reads pad the file with erased bytes.
    const char *bytes = reinterpret_cast<const char *>(data.data());
    size_t length = data.size();
    while (length > 0 && static_cast<uint8_t>(bytes[length - 1]) == kErasedByte) --length;
    std::string path = regionFile(adapterDir(adapter.id), region.code);
    // A fully erased region has length 0 and is stored as an empty file, which readRegion() fills
    // up again.
    bool written = writeFileAtomic(path, std::string(bytes, length));
    changed(path);
    return written;
}

bool Store::readNvram(uint32_t instance, uint32_t region, Bytes &image) const {
    image.clear();
    std::string path = portDir(instance) + nvramFile(region);
    if (fileExists(path) && !readBinary(path, image)) return false;
    image.resize(kNvramSize, kErasedByte);
    return true;
}

// Takes complete images only and stores them whole, with no trimming of the erased tail. The
// changed path lies in the port's folder, so the parsed port is dropped from the cache as well.
bool Store::writeNvram(uint32_t instance, uint32_t region, const Bytes &image) const {
    if (image.size() != kNvramSize) return false;
    std::string path = portDir(instance) + nvramFile(region);
    bool written = writeFileAtomic(path, std::string(image.begin(), image.end()));
    changed(path);
    return written;
}

// Appends a line to a log of the store, through a descriptor kept open while the lock is held.
void Store::append(const char *name, const std::string &line) const {
    std::string path = dir_ + "/" + name;
    StoreState *state = heldState(dir_);
    if (!state) return appendLine(path, line);
    auto it = state->appendFds.find(name);
    // A negative entry is an open that failed earlier, so it is tried again on each call. Logs are
    // not reported through changed(), since no cache holds them.
    if (it == state->appendFds.end() || it->second < 0) it = state->appendFds.insert_or_assign(name, openAppend(path)).first;
    if (it->second >= 0) writeAll(it->second, line + "\n");
}

void Store::journal(const std::string &line) const { append("journal.log", line); }

std::vector<std::string> Store::journalLines() const { return readLines(dir_ + "/journal.log"); }

void Store::countUnsupported(const std::string &call, uint32_t instance) const {
    append("unsupported.log", call + " instance=" + std::to_string(instance));
}

std::vector<std::string> Store::unsupportedLines() const { return readLines(dir_ + "/unsupported.log"); }

void Store::debug(const std::string &line) const {
    // Only the exact text "0" turns the log off; a store without the key still writes it.
    // settings() returns a copy, so the entry that [] may add never reaches the store.
    if (settings()["debug"] != "0") append("debug.log", line);
}

}  // namespace vsim
