// propcrypt SETTINGS INPUT OUTPUT: enciphers the plain adapter property file INPUT with Blowfish (ECB,
// zero-filled last block) under the key "node.agent.adapter.properties.key" of the settings file SETTINGS,
// the key corvexflash deciphers it with. OUTPUT is replaced only when it is written whole.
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
    std::vector<SD_UINT8> data;
    if (!ReadFile(argv[2], &data))
        return Fail("cannot read ", argv[2]);
    if (data.empty())
        return Fail("nothing to encipher in ", argv[2]);
    data.resize((data.size() + 7) / 8 * 8, 0);
    BLOWFISH_CTX context;
    BlowfishInit(&context, reinterpret_cast<const SD_UINT8*>(key.data()), static_cast<SD_INT16>(key.size()));
    BlowfishEncryptBuffer(&context, data.data(), data.data(), static_cast<SD_UINT32>(data.size()));
    std::fill(key.begin(), key.end(), '\0');
    if (!WriteWhole(argv[3], data))
        return Fail("cannot write ", argv[3]);
    return 0;
}
