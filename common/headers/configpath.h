// Configuration directory of the adapter property file.
#pragma once

int getConfigPath();
// Whether a file of the configuration directory may be read: directly in "/tmp/", or in a directory
// of it, the file (and that directory) must be owned by root, not writable by group or others and no
// symbolic link (a Warning says why not).
bool IsTrustedConfigFile(const char* path);
