// propcrypt SETTINGS INPUT OUTPUT: enciphers the plain adapter property file INPUT with Blowfish (ECB,
// zero-filled last block) under the key "node.agent.adapter.properties.key" of the settings file SETTINGS,
// the key corvexflash deciphers it with. OUTPUT is replaced only when it is written whole.
// The enciphered reader needs six fields per row where the plain one needs five: a row of five
// fields gets "FALSE" as its sixth (what the plain reader assumes); a line of fewer fields, or one
// longer than the reader's line buffer, is refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "krcoutil.h"

namespace {

const char kKeyName[] = "node.agent.adapter.properties.key";
const size_t kKeyLength = 34;
const size_t kPlainFields = 5;
const size_t kEncipheredFields = 6;
const size_t kMaxLineLength = 2047;  // the reader's line buffer holds 2047 characters
const char kMissingFlag[] = "FALSE";

// Fields of a row: texts between commas, a run of commas being one separator.
size_t CountFields(const std::string& row)
{
    size_t fields = 0;
    for (size_t pos = row.find_first_not_of(','); pos != std::string::npos;
         pos = row.find_first_not_of(',', row.find(',', pos)))
        ++fields;
    return fields;
}

// The rows of the plain file in the enciphered form; false with a message for a line that cannot
// become a row of that form.
bool ToEncipheredForm(const std::string& plain, std::string* out, std::string* error)
{
    out->clear();
    size_t number = 0;
    for (size_t begin = 0; begin < plain.size(); ++number) {
        size_t newline = plain.find('\n', begin);
        size_t next = newline == std::string::npos ? plain.size() : newline + 1;
        std::string line = plain.substr(begin, next - begin);
        begin = next;
        size_t end = line.find_last_not_of("\r\n") + 1;  // npos + 1 == 0 for an empty line
        std::string row = line.substr(0, end);
        std::string lineEnd = line.substr(end);
        size_t fields = CountFields(row);
        if (line.size() > kMaxLineLength || fields < kPlainFields || row.find('\0') != std::string::npos) {
            *error = "line " + std::to_string(number + 1) +
                     (line.size() > kMaxLineLength ? " is longer than 2047 characters"
                                                   : " is not a row of at least five fields");
            return false;
        }
        if (fields < kEncipheredFields)
            row += std::string(",") + kMissingFlag;
        *out += row + lineEnd;
    }
    return true;
}

bool ReadKey(const char* settingsPath, std::string* key)
{
    std::ifstream settings(settingsPath);
    std::string line;
    const std::string prefix = std::string(kKeyName) + "=";
    while (std::getline(settings, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0) {
            *key = line.substr(prefix.size());
            return true;
        }
    }
    return false;
}

bool ReadFile(const char* path, std::vector<SD_UINT8>* data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWhole(const std::string& path, const std::vector<SD_UINT8>& data)
{
    std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int Fail(const char* message, const char* detail)
{
    fprintf(stderr, "propcrypt: %s%s\n", message, detail);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: propcrypt SETTINGS INPUT OUTPUT\n");
        return 2;
    }
    std::string key;
    if (!ReadKey(argv[1], &key))
        return Fail("no adapter properties key in ", argv[1]);
    if (key.size() != kKeyLength || key.find('=') != std::string::npos)
        return Fail("the adapter properties key must have 34 characters and no '=': ", argv[1]);
    std::vector<SD_UINT8> plain;
    if (!ReadFile(argv[2], &plain))
        return Fail("cannot read ", argv[2]);
    if (plain.empty())
        return Fail("nothing to encipher in ", argv[2]);
    std::string rows;
    std::string error;
    if (!ToEncipheredForm(std::string(plain.begin(), plain.end()), &rows, &error))
        return Fail(argv[2], (": " + error).c_str());
    std::vector<SD_UINT8> data(rows.begin(), rows.end());
    data.resize((data.size() + 7) / 8 * 8, 0);
    BLOWFISH_CTX context;
    BlowfishInit(&context, reinterpret_cast<const SD_UINT8*>(key.data()), static_cast<SD_INT16>(key.size()));
    BlowfishEncryptBuffer(&context, data.data(), data.data(), static_cast<SD_UINT32>(data.size()));
    std::fill(key.begin(), key.end(), '\0');
    if (!WriteWhole(argv[3], data))
        return Fail("cannot write ", argv[3]);
    return 0;
}
