// The component log: console output unless quiet, and "/var/vkx/Component.log".
#pragma once

#include <string>

class CLog {
public:
    // Creates "/var/vkx" and the log file with the shell.
    CLog();
    // A log at another path; creates nothing.
    explicit CLog(std::string path);

    CLog& Write(const std::string& text);
    CLog& Write(int number);
    CLog& Write(const std::wstring& text);
    void SetQuiet(bool quiet);

private:
    std::string path_;
    bool quiet_ = false;
};
