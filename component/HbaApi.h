// The SNIA FC-HBA API headers; hbaapi.h needs struct tm declared first.
#pragma once

#include <ctime>

#include <hbaapi.h>
#include <vendorhbaapi.h>
