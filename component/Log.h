// The component log: console output unless quiet, and "/var/vkx/Component.log".
#pragma once

#include <string>

class CLog {
public:
    // Creates "/var/vkx" and the log file.
    CLog();
    // A log at another path; creates nothing.
    explicit CLog(std::string path);

    CLog& Write(const std::string& text);
    CLog& Write(int number);
    CLog& Write(const std::wstring& text);
    void SetQuiet(bool quiet);

    // Whether the folder of the log is a directory.
    bool FolderIsDirectory() const;
    const std::string& Folder() const { return folder_; }
    // The log opened for appending: a regular file reached without following a link, or -1.
    int OpenForAppend() const;

private:
    std::string path_;
    std::string folder_;
    bool quiet_ = false;
};
