/*
 * Turns an ordered list of fields into two matching forms, template text and packed bytes. Fields
 * store no position: bitsBefore adds up the sizes of those in front, and fieldByteOffset and
 * tableEnd divide that by 8, so inserting or resizing a field shifts what follows. Sealing comes
 * last, since a later change to covered bytes leaves the checksum stale.
 */
#include "templates.h"

#include <cstdio>

namespace flashimage {

namespace {

// An index past the list gives the total size, which tableEnd relies on.
size_t bitsBefore(const std::vector<TemplateField>& fields, size_t index)
{
    size_t bits = 0;
    for (size_t i = 0; i < index && i < fields.size(); ++i)
        bits += fields[i].width != 0 ? fields[i].width : fields[i].chars * 8;
    return bits;
}

// Bytes past the end read as zero, so sealTable can sum a table whose last word is incomplete.
uint32_t word(const Bytes& table, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(at + i < table.size() ? table[at + i] : 0) << (8 * i);
    return value;
}

}  // namespace

TemplateField numberField(const std::string& name, unsigned width, uint32_t value)
{
    TemplateField field;
    field.name = name;
    field.width = width;
    field.value = value;
    return field;
}

TemplateField textField(const std::string& name, size_t chars, const std::string& text)
{
    TemplateField field;
    field.name = name;
    field.chars = chars;
    field.text = text;
    return field;
}

std::string templateText(const std::vector<TemplateField>& fields)
{
    std::string text = "; generated template\n";
    char line[512];
    for (const TemplateField& field : fields) {
        if (field.width != 0) {
            // Shifting a 32-bit value by 32 is undefined, so full width has its own case; width 4
            // gives 15, printed as Fh.
            uint32_t bound = field.width >= 32 ? 0xFFFFFFFFu : (1u << field.width) - 1;
            snprintf(line, sizeof line, "%s [0-%Xh] = %Xh\n", field.name.c_str(), bound, field.value);
        } else {
            snprintf(line, sizeof line, "%s [\"%zu\"] = \"%s\"\n", field.name.c_str(), field.chars,
                     field.text.c_str());
        }
        text += line;
    }
    return text;
}

Bytes tableBytes(const std::vector<TemplateField>& fields, Bytes base)
{
    size_t end = tableEnd(fields);
    if (base.size() < end)
        base.resize(end, 0);
    size_t bit = 0;
    for (const TemplateField& field : fields) {
        if (field.width == 0) {
            // Text is copied only when its length equals chars; "AB" in a 4-character field is
            // laid as four zero bytes.
            for (size_t i = 0; i < field.chars; ++i)
                base[bit / 8 + i] = static_cast<uint8_t>(field.text.size() == field.chars ? field.text[i] : 0);
            bit += field.chars * 8;
            continue;
        }
        for (unsigned b = 0; b < field.width; ++b, ++bit) {
            // Widths 8 and 4 end the table at byte 1, so the second field's bits are dropped.
            if (bit / 8 >= end)
                break;
            uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
            if ((field.value >> b) & 1)
                base[bit / 8] |= mask;
            else
                base[bit / 8] &= static_cast<uint8_t>(~mask);
        }
    }
    return base;
}

size_t fieldByteOffset(const std::vector<TemplateField>& fields, size_t index)
{
    return bitsBefore(fields, index) / 8;
}

size_t tableEnd(const std::vector<TemplateField>& fields) { return bitsBefore(fields, fields.size()) / 8; }

void sealTable(Bytes& table, size_t pos, size_t from, size_t to)
{
    for (size_t i = 0; i < 4; ++i)
        table[pos + i] = 0;
    uint32_t sum = 0;
    for (size_t at = from; at < to; at += 4)
        sum += word(table, at);
    // Unsigned wraparound negates the sum: 3 becomes FFFFFFFDh.
    uint32_t checksum = 0u - sum;
    for (size_t i = 0; i < 4; ++i)
        table[pos + i] = static_cast<uint8_t>(checksum >> (8 * i));
}

}  // namespace flashimage
