// vaduderi-sim: creates and edits a store of simulated adapters.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faults.h"
#include "flashmap.h"
#include "hbaenv.h"
#include "nodeversions.h"
#include "nvram.h"
#include "package.h"
#include "presets.h"
#include "proptext.h"
#include "templateregions.h"
#include "san.h"

using namespace vsim;

namespace {

const char kUsage[] =
    "usage: vaduderi-sim [--store DIR] COMMAND [ARGUMENTS]\n"
    "The store is DIR, else $VADUDERI_SIM_DIR, else /var/lib/vaduderi-sim.\n"
    "commands:\n"
    "  create                          create an empty store\n"
    "  presets                         list the adapter presets\n"
    "  add PRESET [--ports N] [--serial TEXT] [--driver-module NAME] [--driver-version TEXT]\n"
    "                                  add an adapter; prints its id and port instances\n"
    "  set INSTANCE KEY VALUE          set a port property (chip.*, driver.*, node.*, port.*,\n"
    "                                  firmware.*, nvme.*, failover.*), a variable of the current\n"
    "                                  NVRAM image (nvram.NUMBER) or a port fault\n"
    "                                  (not_ready_opens, maintenance)\n"
    "  set-adapter ID KEY VALUE        set flash_capabilities or an adapter fault (busy_reads,\n"
    "                                  busy_writes, busy_activations, busy_status,\n"
    "                                  fail_write.REGION, corrupt_read.REGION, reboot_required,\n"
    "                                  reboot_required.REGION, fail_read.REGION, fail_layout (1: no\n"
    "                                  regions), fail_at_call, fail_status, corrupt_at_call,\n"
    "                                  kill_at_call, torn_write, lockdown, session_open,\n"
    "                                  fail_capabilities);\n"
    "                                  0 clears a fault\n"
    "  set-store KEY VALUE             set library_version or debug\n"
    "  show                            show the store\n"
    "  journal                         print the journal of mutating calls\n"
    "  reboot ID                       power-cycle an adapter: an open flash-update session ends, it\n"
    "                                  boots the image set its records choose; prints the set and the\n"
    "                                  CRC-32 of each of its regions\n"
    "  hba-env DIR [LIBRARY]           write DIR/hba.conf naming LIBRARY (default: the libvaduderi.so\n"
    "                                  beside this program) and DIR/sys with the ports' PCI IDs\n"
    "  templates DIR                   write the configuration templates of every preset into\n"
    "                                  DIR/x<subsystem vendor>x<subsystem device>/\n"
    "  package DIR [--variant NAME] [--current PRESET[,PRESET]]\n"
    "                                  write each preset's image and corvexflash.properties;\n"
    "                                  the --current presets keep their flash's versions\n"
    "                                  into DIR, or one broken variant of them\n";

// Returns 1 so that a command can report and leave with one return statement; a malformed command
// line gives 2 instead, through usage().
int fail(const std::string &message) {
    fprintf(stderr, "vaduderi-sim: %s\n", message.c_str());
    return 1;
}

// Both help texts go to stderr, so a script reading stdout does not take them for output.
int usage() {
    fputs(kUsage, stderr);
    fputs(kSanUsage, stderr);
    return 2;
}

// Leaves instance untouched when the text is refused, so callers must check the result before
// using it.
bool parseInstance(const std::string &text, uint32_t &instance) {
    uint64_t value = 0;
    if (!parseNumber(text, kMaxInstances - 1, value)) return false;
    instance = static_cast<uint32_t>(value);
    return true;
}

int cmdCreate(const Store &store) {
    std::string error;
    return store.create(&error) ? 0 : fail(error);
}

int cmdPresets() {
    for (const Preset &preset : presets()) {
        printf("%-14s chip type %2d  device 0x%04x  %u port(s)  %s\n", preset.name, preset.chipType,
               preset.deviceId, preset.ports, preset.description);
    }
    return 0;
}

// Declared ahead because cmdAdd applies its driver options through it.
int cmdSetPort(const Store &store, const std::vector<std::string> &args);

// Options are read as name and value pairs from index 1, and the whole line is checked before
// addAdapter runs, so a malformed command leaves the store as it was. Driver texts are applied
// afterwards; if that fails, the command returns 1 with the adapter already in the store.
int cmdAdd(const Store &store, const std::vector<std::string> &args) {
    if (args.empty()) return usage();
    const Preset *preset = findPreset(args[0]);
    if (!preset) return fail("unknown preset " + args[0] + " (see: vaduderi-sim presets)");
    AddOptions options;
    std::map<std::string, std::string> driver;  // driver.* keys set on every port
    for (size_t i = 1; i < args.size(); i += 2) {
        // An option at the end without a value; args[i + 1] below relies on this check.
        if (i + 1 >= args.size()) return usage();
        uint64_t ports = 0;
        // A count that parseNumber refuses under the limit of 4 matches no later branch either and
        // so ends in usage().
        if (args[i] == "--ports" && parseNumber(args[i + 1], 4, ports)) {
            options.ports = static_cast<uint32_t>(ports);
        } else if (args[i] == "--serial") {
            options.serial = args[i + 1];
        } else if (args[i] == "--driver-module" || args[i] == "--driver-version") {
            // Keyed by property name, so a repeated option keeps its last value.
            driver[args[i] == "--driver-module" ? "driver.DriverName" : "driver.DriverVersion"] = args[i + 1];
        } else {
            return usage();
        }
    }
    AddedAdapter added;
    std::string error;
    if (!addAdapter(store, *preset, options, added, &error)) return fail(error);
    for (uint32_t instance : added.instances) {
        for (const auto &[key, value] : driver) {
            // No StoreLock is held here: cmdSetPort takes its own on each call and releases it on
            // return. With two ports and both driver options that makes four separate updates.
            if (cmdSetPort(store, {std::to_string(instance), key, value}) != 0) return 1;
        }
    }
    // Printed after the driver settings have succeeded, so a script that gets this line has a
    // fully configured adapter.
    printf("adapter %s instances", added.id.c_str());
    for (uint32_t instance : added.instances) printf(" %u", instance);
    printf("\n");
    return 0;
}

// "nvram.128 = 0x0123": one variable of the current NVRAM image, which stays valid.
int cmdSetNvramVariable(const Store &store, uint32_t instance, const std::string &key, const std::string &value) {
    // Runs under the StoreLock that cmdSetPort holds, so the read, change and write of the image
    // form one step for others who take the lock.
    uint64_t variable = 0, number = 0;
    // The caller has matched the "nvram." prefix, so substr cannot start past the end; "nvram.128"
    // leaves "128". A bare "nvram." leaves an empty text for parseNumber.
    if (!parseNumber(key.substr(strlen("nvram.")), UINT32_MAX, variable) ||
        !nvramVariableKnown(static_cast<uint32_t>(variable))) {
        return fail("unknown NVRAM variable " + key);
    }
    if (!parseNumber(value, UINT16_MAX, number)) return fail("bad value for " + key + ": " + value);
    Bytes image;
    // The image must be readable and valid before it is changed, so a damaged image is reported
    // and not written back.
    if (!store.readNvram(instance, SD_NVRAM_CURRENT, image) || !isValidNvram(image.data(), image.size())) {
        return fail("the current NVRAM image of instance " + std::to_string(instance) + " is not valid");
    }
    // This changes the copy in memory; the store sees it with the writeNvram call below.
    vsim::setNvramVariable(image.data(), static_cast<uint32_t>(variable), static_cast<uint32_t>(number));
    return store.writeNvram(instance, SD_NVRAM_CURRENT, image) ? 0 : fail("cannot write the NVRAM image");
}

// The key picks one of three targets: the NVRAM image, the port's faults or a field of its
// records. The prefix and fault tests come first, and whatever they do not match goes to
// setRecordField, which supplies the error for a key it does not take.
int cmdSetPort(const Store &store, const std::vector<std::string> &args) {
    uint32_t instance = 0;
    if (args.size() != 3 || !parseInstance(args[0], instance)) return usage();
    const std::string &key = args[1], &value = args[2];
    // Taken before the port is loaded and held to the return, so that no other holder of the lock
    // can change the port between the load and the save.
    StoreLock lock(store.dir());
    Port port;
    if (!lock.held() || !store.loadPort(instance, port)) return fail("no port with instance " + args[0]);
    std::string error;
    if (key.rfind("nvram.", 0) == 0) return cmdSetNvramVariable(store, instance, key, value);
    if (isPortFaultKey(key)) {
        uint64_t number = 0;
        if (!parseNumber(value, UINT32_MAX, number)) return fail("bad value for " + key + ": " + value);
        // The full set is loaded and saved again so that the port's other faults survive. The
        // value is kept as the text given; the parse above merely checks it. A 0 is stored like
        // other numbers, and the key stays in the set.
        KeyValues faults = store.portFaults(instance);
        faults[key] = value;
        return store.savePortFaults(instance, faults) ? 0 : fail("cannot write the faults of " + args[0]);
    }
    // A refused field returns before savePort, so the stored port keeps its old records.
    if (!setRecordField(port.records, key, value, &error)) return fail(error);
    return store.savePort(port) ? 0 : fail("cannot write port " + args[0]);
}

// Handles the one plain setting, flash_capabilities, and then the faults; a key that is neither is
// refused before anything is written.
int cmdSetAdapter(const Store &store, const std::vector<std::string> &args) {
    if (args.size() != 3) return usage();
    const std::string &id = args[0], &value = args[2];
    // The key is put in canonical form first, so the comparisons, the messages and the stored
    // fault all use the same spelling.
    std::string key = canonicalFaultKey(args[1]);
    StoreLock lock(store.dir());
    Adapter adapter;
    if (!lock.held() || !store.loadAdapter(id, adapter)) return fail("no adapter " + id);
    uint64_t number = 0;
    if (key == "flash_capabilities") {
        // Capabilities take the full 64 bits and are stored as a number, while fault values below
        // are limited to 32 bits and stay text.
        if (!parseNumber(value, UINT64_MAX, number)) return fail("bad value for " + key + ": " + value);
        adapter.flashCapabilities = number;
        return store.saveAdapterInfo(adapter) ? 0 : fail("cannot write adapter " + id);
    }
    if (!isAdapterFaultKey(key)) return fail("unknown adapter setting " + key);
    if (!parseNumber(value, UINT32_MAX, number)) return fail("bad value for " + key + ": " + value);
    KeyValues faults = store.adapterFaults(id);
    faults[key] = value;
    return store.saveAdapterFaults(id, faults) ? 0 : fail("cannot write the faults of adapter " + id);
}

int cmdSetStore(const Store &store, const std::vector<std::string> &args) {
    if (args.size() != 2) return usage();
    if (args[0] != "library_version" && args[0] != "debug") return fail("unknown store setting " + args[0]);
    // A value must be one line with at least one character; there is no way here to remove a
    // setting.
    if (args[1].empty() || args[1].find('\n') != std::string::npos) return fail("bad value for " + args[0]);
    StoreLock lock(store.dir());
    if (!lock.held() || !store.exists()) return fail("no store in " + store.dir());
    // Reads the existing settings and replaces one, so setting debug does not lose
    // library_version.
    KeyValues values = store.settings();
    values[args[0]] = args[1];
    return store.saveSettings(values) ? 0 : fail("cannot write " + store.dir() + "/store.txt");
}

// Prints nothing for an empty set, so a line starting with "faults:" means that at least one key
// is stored, even if its value is 0.
void printFaults(const char *indent, const KeyValues &faults) {
    if (faults.empty()) return;
    printf("%sfaults:", indent);
    for (const auto &fault : faults) printf(" %s=%s", fault.first.c_str(), fault.second.c_str());
    printf("\n");
}

// One lock covers the whole listing, so adapters, ports and counts belong to the same state. An
// unreadable adapter or port stops the command with status 1 after the lines already printed,
// unlike writeHbaEnvironment, which skips it.
int cmdShow(const Store &store) {
    StoreLock lock(store.dir());
    if (!lock.held() || !store.exists()) return fail("no store in " + store.dir());
    printf("store %s, library version %s\n", store.dir().c_str(), store.libraryVersion().c_str());
    for (const std::string &id : store.adapterIds()) {
        Adapter adapter;
        if (!store.loadAdapter(id, adapter)) return fail("adapter " + id + " is unreadable");
        printf("adapter %s: %s, chip type %d, %zu flash regions, flash capabilities %s\n", id.c_str(),
               adapter.preset.c_str(), adapter.chipType, adapter.layout.size(), hex(adapter.flashCapabilities).c_str());
        printFaults("  ", store.adapterFaults(id));
        for (uint32_t instance : adapter.instances) {
            Port port;
            if (!store.loadPort(instance, port)) return fail("port " + std::to_string(instance) + " is unreadable");
            const PortRecords &r = port.records;
            // Model and SerialNumber are printed as C strings, so the records must hold a
            // terminating zero byte. The text from hexBytes is a temporary that lives until the
            // printf call ends, which keeps its c_str() pointer valid.
            printf("  instance %u: port %u, %s, SN %s, device 0x%04x, subsystem 0x%04x/0x%04x, WWPN %s\n", instance,
                   port.index, reinterpret_cast<const char *>(r.node.Model),
                   reinterpret_cast<const char *>(r.node.SerialNumber), r.chip.DeviceID, r.chip.SubVendorID,
                   r.chip.SubSystemID, hexBytes(r.port.WWN, sizeof r.port.WWN, ':').c_str());
            printFaults("    ", store.portFaults(instance));
        }
    }
    printf("journal entries: %zu, unsupported calls: %zu\n", store.journalLines().size(),
           store.unsupportedLines().size());
    return 0;
}

// Takes no lock itself, since writeHbaEnvironment locks the store.
int cmdHbaEnv(const Store &store, const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2) return usage();
    std::string error;
    std::string library = args.size() == 2 ? args[1] : libraryBesideProgram();
    return writeHbaEnvironment(store, args[0], library, &error) ? 0 : fail(error);
}

// A directory plus option pairs makes an odd count: three arguments pass, four do not. That check
// is what lets the loop read args[i + 1] without a test of its own.
int cmdPackage(const std::vector<std::string> &args) {
    if (args.empty() || args.size() % 2 != 1) return usage();
    std::string variant;
    std::set<std::string> current;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] == "--variant") {
            variant = args[i + 1];
        } else if (args[i] == "--current") {
            // Names from several --current options add up in the set, while a repeated --variant
            // replaces the former one. Empty pieces are dropped, so "a,,b" gives a and b. Whether
            // the names exist is checked in writePackage.
            std::stringstream names(args[i + 1]);
            for (std::string name; std::getline(names, name, ',');)
                if (!name.empty()) current.insert(name);
        } else {
            return usage();
        }
    }
    std::string error;
    return writePackage(args[0], variant, current, &error) ? 0 : fail(error);
}

// The lock spans the boot and the reading of the regions, so the checksums belong to the set that
// was just booted.
int cmdReboot(const Store &store, const std::string &id) {
    StoreLock lock(store.dir());
    Adapter adapter;
    if (!lock.held() || !store.loadAdapter(id, adapter)) return fail("no adapter " + id);
    if (!bootAdapter(store, adapter)) return fail("cannot write adapter " + id);
    // Set 0 has no list of regions to report, so the command ends here with success.
    if (adapter.runningSet == 0) {
        printf("adapter %s boots\n", id.c_str());
        return 0;
    }
    printf("adapter %s boots image set %u\n", id.c_str(), adapter.runningSet);
    for (uint32_t code : imageSetRegions(adapter.chipType, adapter.runningSet)) {
        const RegionDef *region = findRegion(adapter, code);
        Bytes data;
        // A region of the set that the adapter's layout lacks is as much an error as one that
        // cannot be read; checksums already printed stay on stdout.
        if (!region || !store.readRegion(adapter, *region, data)) return fail("cannot read region " + hex(code));
        printf("  region %s crc32 %s\n", hex(code).c_str(), hex(crc32(data.data(), data.size())).c_str());
    }
    return 0;
}

int cmdJournal(const Store &store) {
    StoreLock lock(store.dir());
    if (!lock.held() || !store.exists()) return fail("no store in " + store.dir());
    for (const std::string &line : store.journalLines()) printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

// Picks the store directory, then hands the remaining words to one command. The value returned
// here is the exit status: 0 for success, 1 for a failed command and 2 for wrong usage.
int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string dir = storeDirFromEnvironment();
    // The option counts only as the first word and with a value after it; otherwise "--store" is
    // taken as the command name and ends in usage().
    if (args.size() >= 2 && args[0] == "--store") {
        dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    Store store(dir);
    std::string command = args[0];
    args.erase(args.begin());
    // Commands without arguments test for that here, so "create extra" matches nothing and reaches
    // the usage() at the end.
    if (command == "create" && args.empty()) return cmdCreate(store);
    if (command == "presets" && args.empty()) return cmdPresets();
    if (command == "add") return cmdAdd(store, args);
    if (command == "set") return cmdSetPort(store, args);
    if (command == "set-adapter") return cmdSetAdapter(store, args);
    if (command == "set-store") return cmdSetStore(store, args);
    if (command == "show" && args.empty()) return cmdShow(store);
    if (command == "journal" && args.empty()) return cmdJournal(store);
    if (command == "reboot" && args.size() == 1) return cmdReboot(store, args[0]);
    if (command == "hba-env") return cmdHbaEnv(store, args);
    // This command and package work from the built-in presets and do not use the store object.
    if (command == "templates" && args.size() == 1) {
        std::string error;
        return writePresetTemplates(args[0], &error) ? 0 : fail(error);
    }
    if (command == "package") return cmdPackage(args);
    if (command == "san") {
        int status = cmdSan(store, args);
        // cmdSan signals wrong usage by 2; usage() prints the help and returns the same 2.
        return status == 2 ? usage() : status;
    }
    return usage();
}
