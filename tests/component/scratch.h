// Scratch folders and files for the component tests.
#pragma once

#include <string>

// An empty folder under the test scratch area, owned by the running test case.
std::string MakeScratchDir(const std::string& name);
void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
// Writes an executable shell script.
void WriteScript(const std::string& path, const std::string& body);

// Changes into a folder for the lifetime of the object.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::string previous_;
};
