// Store-tool commands of the simulated SAN of a port.
#ifndef VADUDERI_SIM_SAN_H
#define VADUDERI_SIM_SAN_H

#include <string>
#include <vector>

#include "simstore.h"

namespace vsim {

extern const char kSanUsage[];
// san INSTANCE set KEY VALUE | san INSTANCE dump fw|mpi FILE | san INSTANCE show
int cmdSan(const Store &store, const std::vector<std::string> &args);

}  // namespace vsim

#endif
