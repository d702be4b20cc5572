/*
 * Turns the adapters and ports of a store into a directory tree: PCI ID files for the ports that
 * load, then an hba.conf naming the library. The library path and the store's existence are
 * checked first; the store lock is then held to the return, so the adapter list and port records
 * are read under one lock. A separate helper finds the default library path.
 */
#include "hbaenv.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vsim {

namespace {

// hba.conf paths end at the first character outside these.
bool isConfPath(const std::string &path) {
    // Needed because the loop below would accept an empty path.
    if (path.empty()) return false;
    for (char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == '/';
        if (!ok) return false;
    }
    return true;
}

// Keeps the low 16 bits and ends in a newline, as sysfs does: 0x2A gives "0x002a".
std::string idText(unsigned value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%04x\n", value & 0xFFFF);
    return text;
}

// PciSlotNumber packs the device in bits 3 to 7 and the function in bits 0 to 2: bus 5 with slot
// number 0x0A gives 0000:05:01.2.
std::string functionDir(const std::string &dir, const CHIPPROPERTY &chip) {
    char name[32];
    snprintf(name, sizeof(name), "0000:%02x:%02x.%x", chip.PciBusNumber & 0xFF, (chip.PciSlotNumber >> 3) & 0x1F,
             chip.PciSlotNumber & 7);
    return dir + "/sys/devices/pci0000:00/" + name;
}

bool writePciFunction(const std::string &dir, const CHIPPROPERTY &chip) {
    std::string function = functionDir(dir, chip);
    std::error_code ignored;
    fs::create_directories(function, ignored);
    return writeFileAtomic(function + "/vendor", idText(chip.VendorID)) &&
           writeFileAtomic(function + "/device", idText(chip.DeviceID)) &&
           writeFileAtomic(function + "/subsystem_vendor", idText(chip.SubVendorID)) &&
           writeFileAtomic(function + "/subsystem_device", idText(chip.SubSystemID));
}

}  // namespace

bool writeHbaEnvironment(const Store &store, const std::string &dir, const std::string &libraryPath,
                         std::string *error) {
    if (!isConfPath(libraryPath)) {
        if (error) *error = "library path " + libraryPath + " has characters hba.conf cannot hold";
        return false;
    }
    if (!store.exists()) {
        if (error) *error = "no store in " + store.dir();
        return false;
    }
    StoreLock lock(store.dir());
    if (!lock.held()) {
        if (error) *error = "cannot lock " + store.dir();
        return false;
    }
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    for (const std::string &id : store.adapterIds()) {
        Adapter adapter;
        // Unreadable adapters and ports are skipped, whereas a failed write ends the run and
        // leaves earlier directories behind.
        if (!store.loadAdapter(id, adapter)) continue;
        for (uint32_t instance : adapter.instances) {
            Port port;
            if (store.loadPort(instance, port) && !writePciFunction(dir, port.records.chip)) {
                if (error) *error = "cannot write " + functionDir(dir, port.records.chip);
                return false;
            }
        }
    }
    if (!writeFileAtomic(dir + "/hba.conf", "# FC-HBA libraries\nkestra\t" + libraryPath + "\n")) {
        if (error) *error = "cannot write " + dir + "/hba.conf";
        return false;
    }
    return true;
}

std::string libraryBesideProgram() {
    std::error_code failed;
    // The Linux link to the running binary makes the result independent of the working directory;
    // if it cannot be read, the bare file name is returned.
    fs::path program = fs::read_symlink("/proc/self/exe", failed);
    return failed ? std::string("libvaduderi.so") : (program.parent_path() / "libvaduderi.so").string();
}

}  // namespace vsim
