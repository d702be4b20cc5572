// Initial Blowfish tables: the hexadecimal fraction of pi in 32-bit words.
#ifndef KRCOUTIL_BLOWFISH_TABLES_H
#define KRCOUTIL_BLOWFISH_TABLES_H

#include "krcoutil.h"

extern const SD_UINT32 kBlowfishInitialP[BLOWFISH_P_WORDS];
extern const SD_UINT32 kBlowfishInitialS[BLOWFISH_S_BOXES][BLOWFISH_S_ENTRIES];

#endif
