// Builds driver configuration-module files: a chain of 16-byte-named entries (next offset at
// 16, a zero word at 20, the value from 24) from the start entry to the end entry, placed
// among filler bytes. Damaged variants for the readers' error paths.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace modtables {

enum class Damage {
    None,
    StartValue,     // the start entry's value is not the magic value
    EndName,        // the last entry is not named as the end entry
    EndValue,       // the end entry's word at 24 is not zero
    ChainPastEnd,   // a next offset points past the end of the file
};

struct Variable {
    std::string name;   // up to 15 characters
    std::string value;
    size_t room = 0;    // value area in bytes; 0: just the value and its NUL
};

struct Table {
    std::string id;                  // the id entry's value; empty: no id entry
    std::vector<Variable> variables;
    Damage damage = Damage::None;
};

// The entries of a table, from the start entry through the end entry.
std::string tableBytes(const Table& table);
// A module file: before filler bytes, the table, then after filler bytes.
std::string moduleFile(const Table& table, size_t before, size_t after = 64);

}  // namespace modtables
