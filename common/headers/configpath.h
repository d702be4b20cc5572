// Configuration directory of the adapter property file.
#pragma once

int getConfigPath();
