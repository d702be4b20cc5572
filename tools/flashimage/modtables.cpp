// Driver configuration-module files for tests.
#include "modtables.h"

#include <cstdint>
#include <cstring>

namespace modtables {

namespace {

// Lays out a chain of named entries and can damage one chosen part of it. tableBytes joins a start
// entry, an optional id entry, one entry per variable and an end entry, and moduleFile puts filler
// around the result. Each undamaged next offset equals the size of its own entry, so it counts
// from that entry's start, and the end entry has 0.
const char kStartName[] = "\a<CoNfIg\aNaMe>\a";
const char kStartValue[] = "\a<cOnFiG\avAlUe>\a";
const char kIdName[] = "\a<cOnFiG\aiD>\a";
const char kEndName[] = "\a<EnD\acOnFiG>\a";
const size_t kHeader = 24;
const int32_t kStartNext = 64;

void putLe32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i));
}

// One entry of size bytes (header included): name, next offset, zero word, value.
std::string entry(const std::string& name, const std::string& value, size_t size, int32_t next)
{
    std::string out(size, '\0');
    // Copies at most 15 bytes, so the 16-byte name field keeps a terminating NUL.
    memcpy(&out[0], name.data(), name.size() < 15 ? name.size() : 15);
    putLe32(out, 16, static_cast<uint32_t>(next));
    // A value too long for the entry is cut, and size must be at least kHeader for the subtraction
    // to hold.
    memcpy(&out[kHeader], value.data(), value.size() < size - kHeader ? value.size() : size - kHeader);
    return out;
}

size_t alignedSize(size_t valueBytes)
{
    // Rounds the whole entry up to 4 bytes: 7 value bytes give 31, stored as 32.
    return (kHeader + valueBytes + 3) / 4 * 4;
}

}  // namespace

std::string tableBytes(const Table& table)
{
    std::string start = entry(kStartName, table.damage == Damage::StartValue ? "\a<nOt\avAlUe>\a" : kStartValue,
                              kStartNext, kStartNext);
    std::vector<std::string> middle;
    if (!table.id.empty()) {
        size_t size = alignedSize(table.id.size() + 1);
        middle.push_back(entry(kIdName, table.id, size, static_cast<int32_t>(size)));
    }
    for (const Variable& v : table.variables) {
        size_t room = v.room != 0 ? v.room : v.value.size() + 1;
        size_t size = alignedSize(room);
        middle.push_back(entry(v.name, v.value, size, static_cast<int32_t>(size)));
    }
    // Without an id or variables there is no middle entry to damage, and the table comes out
    // intact.
    if (table.damage == Damage::ChainPastEnd && !middle.empty())
        putLe32(middle.back(), 16, 0x7FFFFF00u);
    std::string end = entry(table.damage == Damage::EndName ? "\a<NoT\aEnD>\a" : kEndName, "", 32, 0);
    if (table.damage == Damage::EndValue)
        putLe32(end, 24, 1);
    std::string out = start;
    for (const std::string& m : middle)
        out += m;
    return out + end;
}

std::string moduleFile(const Table& table, size_t before, size_t after)
{
    std::string out;
    for (size_t i = 0; i < before; ++i)
        out.push_back(static_cast<char>("ELFmodule"[i % 9]));
    out += tableBytes(table);
    out.append(after, '\x5a');
    return out;
}

}  // namespace modtables
