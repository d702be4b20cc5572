// Configuration directory of the adapter property file.
#pragma once

int getConfigPath();
// Whether a file of the configuration directory may be read: in "/tmp/" only a regular file
// owned by root and not writable by group or others qualifies (a Warning says why not).
bool IsTrustedConfigFile(const char* path);
