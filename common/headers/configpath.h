// Configuration directory of the adapter property file.
#pragma once

int getConfigPath();
// Whether a file of the configuration directory may be read: below "/tmp/", the file and every
// directory between "/tmp" and it must be owned by root, not writable by group or others and no
// symbolic link (a Warning says why not).
bool IsTrustedConfigFile(const char* path);
