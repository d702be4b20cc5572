// Configuration templates (.dat) and the region bytes they stand for, from one list of fields:
// a number field holds `width` bits of a little-endian bit stream that starts at byte 0, a
// character field `chars` bytes of text at the next byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flashimage {

using Bytes = std::vector<uint8_t>;

struct TemplateField {
    std::string name;
    unsigned width = 0;    // bits of a number field (1 to 32)
    uint32_t value = 0;
    size_t chars = 0;      // declared length of a character field (width 0)
    std::string text;
};

TemplateField numberField(const std::string& name, unsigned width, uint32_t value);
TemplateField textField(const std::string& name, size_t chars, const std::string& text);

// One line per field: "name [0-<bound>h] = <value>h" or "name ["<chars>"] = "<text>"".
std::string templateText(const std::vector<TemplateField>& fields);

// The fields laid over base from byte 0; bits of an incomplete last byte are not laid.
Bytes tableBytes(const std::vector<TemplateField>& fields, Bytes base);
// Byte offset at which field index begins, and the end of the last complete byte.
size_t fieldByteOffset(const std::vector<TemplateField>& fields, size_t index);
size_t tableEnd(const std::vector<TemplateField>& fields);

// Stores at pos the two's complement of the little-endian word sum of [from, to) (rounded up to
// words), taken with the 4 bytes at pos zeroed.
void sealTable(Bytes& table, size_t pos, size_t from, size_t to);

}  // namespace flashimage
