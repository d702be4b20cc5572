// EDIF configuration file: a flat list of keyword, brace, member and comment nodes.
#pragma once

#include "coretypes.h"

// Represents an EDIF configuration file as one singly linked list, in which braces, keywords,
// members and comments are all EDIFCONF nodes. There are no child pointers: nesting is carried by
// node order together with the parent, group and index fields. A list is read from a file,
// searched and edited through the config functions, then written back and destroyed. Functions
// that may replace the first node take the address of the head pointer, while the others work from
// a node they are given.
struct DUZDevice;

// The value 3 is not defined, so these numbers are not contiguous and should not index a table
// directly.
#define EDIF_TYPE_SECTION 1
#define EDIF_TYPE_INTEGER 2
#define EDIF_TYPE_STRING 4
#define EDIF_TYPE_COMMENT 5

// These are alternative values, not bits. A plain nonzero test cannot tell mode 1 from mode 2, so
// compare with the constant.
#define EDIF_MODE_ACTIVE 0
#define EDIF_MODE_DISABLED 1
#define EDIF_MODE_VMWARE 2

// Options are bits of the 16-bit options field, which configGetOption and configSetOption address
// by mask; a further option needs a free bit such as 2 or 4.
#define EDIF_OPTION_OPEN_BRACE 1

// Longest line the reader takes; a longer one refuses the file.
#define EDIF_MAX_LINE 4096

// The integer and the string are separate members, not a union, so assigning ival leaves the sval
// pointer as it was.
struct EDIFVAL {
    SD_INT32 ival;
    SD_INT8* sval;
    SD_UINT8 disabled;
};

// A plain struct assignment copies the name, parent and value.sval pointers, not their text, and
// also next. Both nodes then refer to the same memory, so it must not be freed through each of
// them.
struct EDIFCONF {
    SD_INT8* name;
    SD_INT8* parent;
    SD_INT16 group;
    SD_INT16 nameid;
    SD_INT16 type;
    SD_INT16 format;
    SD_UINT16 options;
    SD_INT16 idx;
    SD_INT16 count;
    SD_INT32 reserved;
    EDIFVAL value;
    EDIFCONF* next;
};

SD_INT32 CoreEDifConfigCreateListFromFile(EDIFCONF** head, const char* path);
void CoreConfigParseString(EDIFCONF** head, const char* line);
SD_INT32 CoreEDifConfigWriteToFile(EDIFCONF* list, const char* path);
void CoreEDifConfigDisplay(const EDIFCONF* list);
void CoreEDifConfigDestroyList(EDIFCONF** head);
void CoreEDifConfigResyncList(EDIFCONF* head);

SD_INT32 configAdd(EDIFCONF** head, const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index);
// This one takes the node to insert behind, so it cannot place anything ahead of the head;
// configPush receives the head's address and can.
EDIFCONF* configInsert(EDIFCONF* after, const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index);
SD_INT32 configPush(EDIFCONF** head, const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index);
// Unlinks the node and returns it; the caller frees it (CoreEDifConfigDestroyList on it alone).
EDIFCONF* configDelete(EDIFCONF** head, const char* name, SD_INT16 group, SD_INT16 index);
SD_INT32 configGetConfigListSize(const EDIFCONF* list);
EDIFCONF* configSearch(EDIFCONF* list, const char* name, SD_INT16 group, SD_INT16 index);
// The index comes back through a 32-bit pointer, whereas configSearch and the setters take a
// 16-bit index. A value above 32767 does not survive being passed on.
EDIFCONF* configGetGroupIndex(EDIFCONF* list, const char* name, const char* member, SD_INT16 group, SD_INT32* index);
EDIFCONF* configSearchGroupEntry(EDIFCONF* list, const char* section, const char* member, SD_INT16 group,
                                 SD_INT32* index);
EDIFCONF* configSearchSectionEntry(EDIFCONF* list, const char* section, const char* member, SD_INT16 group,
                                   SD_INT32* index);
EDIFCONF* configGetDisabledRemotesGroupIndex(EDIFCONF* list, const char* name, const char* member, SD_INT16 group,
                                             SD_INT32* index);
EDIFCONF* configGetRekeyGroupIndex(EDIFCONF* list, const char* name, const char* member, SD_INT16 group,
                                   SD_INT32* index);
EDIFCONF* configGetSharedSecretGroupIndex(EDIFCONF* list, const char* name, const char* member, SD_INT16 group,
                                          SD_INT32* index);
EDIFCONF* configGetEncryptionAlgorithmGroupIndex(EDIFCONF* list, const char* name, const char* member,
                                                 SD_INT16 group, SD_INT32* index);
SD_INT32 configValidateGroupName(const EDIFCONF* list, const char* name, SD_INT16 group);
SD_INT32 configFindDuplicateStringValue(const EDIFCONF* list, const char* text, SD_INT16 group);
SD_INT32 configGetOption(const EDIFCONF* node, SD_UINT16 bits);
void configSetOption(EDIFCONF* node, SD_UINT16 bits, SD_INT32 set);

SD_INT32 CoreEDifConfigSetInteger(EDIFCONF* list, const char* name, SD_INT32 value, SD_INT16 group, SD_INT16 index,
                                  SD_UINT8 mode);
SD_INT32 CoreEDifConfigSetString(EDIFCONF* list, const char* name, const char* value, SD_INT16 group,
                                 SD_INT16 index, SD_UINT8 mode);
// Works on a node already in hand, where CoreEDifConfigSetString is given a list with the name,
// group and index to look for.
SD_INT32 __CoreConfigSetString(EDIFCONF* node, const char* value, SD_UINT8 mode);
const SD_INT8* CoreConfigGetString(const EDIFCONF* node);
SD_UINT8 CoreConfigGetDisabledMode(const EDIFCONF* node);
SD_INT32 CoreConfigSetDisabledMode(EDIFCONF* node, SD_UINT8 mode);
SD_INT32 __configSetComment(EDIFCONF* node, const char* text);
SD_INT32 configSetComment(EDIFCONF* list, const char* name, const char* text, SD_INT16 group);

// The forward declaration of DUZDevice serves this test alone; the other functions here deal with
// files and list nodes.
BOOL CoreIsAdapterWithEncryption(const DUZDevice* device);
