// The FC-HBA view of a store: an "hba.conf" naming the library and a sysfs tree of the ports' PCI functions.
#ifndef VADUDERI_SIM_HBAENV_H
#define VADUDERI_SIM_HBAENV_H

#include <string>

#include "simstore.h"

namespace vsim {

// Writes <dir>/hba.conf and, per port, <dir>/sys/devices/pci0000:00/0000:BB:DD.F/ with the files
// vendor, device, subsystem_vendor and subsystem_device; files already there are replaced.
bool writeHbaEnvironment(const Store &store, const std::string &dir, const std::string &libraryPath,
                         std::string *error);

// The libvaduderi.so beside the running program.
std::string libraryBesideProgram();

}  // namespace vsim

#endif
