/*
 * Keeps the simulated SAN of a port as a sorted map of text values, backed by a small key = value
 * file. readSan fills the map, the field readers turn single values into numbers, bytes, WWNs or
 * lists on demand, and writeSan replaces the file with the whole map. Nothing here holds state or
 * takes a lock, so a caller that reads, changes and writes back has to keep other writers out
 * itself.
 */
#include "san_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vsim {

namespace {

const size_t kMaxLine = 8192;

// Stripping the carriage return lets files with CRLF line ends read the same as plain ones.
std::string trim(const std::string &text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// high holds a pending first digit and is -1 between bytes, so "2a:0F" gives 0x2a, 0x0f. An odd
// digit count fails at the end; empty text succeeds with no bytes.
bool hexBytes(const std::string &text, std::vector<uint8_t> &bytes) {
    bytes.clear();
    int high = -1;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        int digit = hexDigit(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return high < 0;
}

}  // namespace

std::string sanPath(const std::string &storeDir, uint32_t instance) {
    return storeDir + "/san/" + std::to_string(instance) + ".txt";
}

std::string sanDumpPath(const std::string &storeDir, uint32_t instance, const std::string &kind) {
    return storeDir + "/san/" + std::to_string(instance) + "." + kind;
}

bool readSan(const std::string &path, SanValues &values) {
    values.clear();
    std::ifstream in(path);
    if (!in) return access(path.c_str(), F_OK) != 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMaxLine) return false;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos) return false;
        // The split is at the first '=', so a value may itself contain one; a repeated key keeps
        // its last value.
        values[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    return !in.bad();
}

bool writeSan(const std::string &path, const SanValues &values) {
    size_t slash = path.rfind('/');
    // Creates just the last directory level; the result is ignored because the directory usually
    // exists, and a real failure shows up when the temporary file is opened.
    if (slash != std::string::npos) mkdir(path.substr(0, slash).c_str(), 0755);
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto &entry : values) out << entry.first << " = " << entry.second << "\n";
        if (!out.flush()) return false;
    }
    // The stream is closed by now, and the rename swaps the complete file in, so a failed write
    // leaves the old one in place.
    return rename(temp.c_str(), path.c_str()) == 0;
}

// A missing key or empty value leaves number untouched, so callers can preset a default.
bool sanNumber(const SanValues &values, const std::string &key, uint64_t &number) {
    auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return false;
    errno = 0;
    char *end = nullptr;
    number = strtoull(found->second.c_str(), &end, 0);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool sanHex(const SanValues &values, const std::string &key, std::vector<uint8_t> &bytes) {
    auto found = values.find(key);
    return found != values.end() && hexBytes(found->second, bytes);
}

bool sanWwn(const std::string &text, uint8_t *wwn) {
    std::vector<uint8_t> bytes;
    if (!hexBytes(text, bytes) || bytes.size() != 8) return false;
    for (size_t i = 0; i < 8; ++i) wwn[i] = bytes[i];
    return true;
}

std::vector<std::string> sanList(const SanValues &values, const std::string &key) {
    std::vector<std::string> items;
    auto found = values.find(key);
    if (found == values.end()) return items;
    std::stringstream stream(found->second);
    std::string item;
    while (std::getline(stream, item, ',')) {
        item = trim(item);
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

std::string sanWwnText(const uint8_t *wwn) {
    char text[17];
    snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5],
             wwn[6], wwn[7]);
    return text;
}

}  // namespace vsim
