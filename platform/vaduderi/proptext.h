// Text form of the port records: one "record.Field = value" line per field.
#ifndef VADUDERI_PROPTEXT_H
#define VADUDERI_PROPTEXT_H

#include <string>

#include "simstore.h"

namespace vsim {

// Writes every field of the records into values under its key.
void recordsToText(const PortRecords &records, KeyValues &values);

// Reads the fields present in values; false with a message for a bad value.
bool recordsFromText(const KeyValues &values, PortRecords &records, std::string *error);

// Sets one field from its text form; false for an unknown key or a bad value.
bool setRecordField(PortRecords &records, const std::string &key, const std::string &value, std::string *error);

}  // namespace vsim

#endif
