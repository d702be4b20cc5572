// Basic types of the core library and the front end.
#pragma once

#include "sdmapi.h"

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define KR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
