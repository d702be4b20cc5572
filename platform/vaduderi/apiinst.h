// The library's per-instance table api_priv_data, filled when an instance is opened.
#ifndef VADUDERI_APIINST_H
#define VADUDERI_APIINST_H

#include "simstore.h"

namespace vsim {

void registerApiInstance(const Port &port, int handle);
void releaseApiInstance(uint32_t instance, int handle);

}  // namespace vsim

#endif
