// Adapter property file "adapters.properties" and its subsystem-ID list.
#pragma once

#include <cstddef>
#include <cstdio>

#include "coretypes.h"
#include "krcoutil.h"

#define ADAPTER_PROPERTIES_FILE_NAME "adapters.properties"
#define ADAPTER_PROPERTIES_KEY_LENGTH 34

typedef struct AdapterSubSystemIDList {
    char AdapterID[20];
    char VendorID[20];
    char NXC[10];
    char Desc[128];
    char Supported[10];
    char SupportedVI[10];
    char SupportedYRV[10];
    SD_UINT8 Reserved[48];
    AdapterSubSystemIDList* next;
} SubSystemIDList;

SubSystemIDList* CreateNewSubSystemID();
SubSystemIDList* AddSubSystemToSubSystemList(SubSystemIDList** head, const char* adapterId, const char* vendorId,
                                             const char* nxc, const char* desc, const char* supported,
                                             const char* supportedVI, const char* supportedYRV);
SubSystemIDList* FindSubSystemInSubSystemList(SubSystemIDList* list, SD_INT32 subSystemId, SD_INT32 subVendorId);
void PrintSubSystemIDList(const SubSystemIDList* list);
SD_INT32 CountSubSystemID(const SubSystemIDList* list);
void DeleteSubSystemIDList(SubSystemIDList** head);

// Both readers return a list that starts with one empty row, or NULL.
SubSystemIDList* BuildSubSystemListFromFile(const char* path);
SubSystemIDList* BuildSubSystemListFromEncryptedFile(const char* path, const char* key, SD_INT16 keyLength);
// The plain reader over an open file; name is the file's name for the messages.
SubSystemIDList* BuildSubSystemListFromStream(FILE* file, const char* name);
// The enciphered reader over the file's bytes completed to whole 8-byte blocks, under a context
// set up with the decipher key.
SubSystemIDList* BuildSubSystemListFromEncryptedBuffer(const SD_UINT8* cipher, size_t size,
                                                      const BLOWFISH_CTX* context);
SD_INT32 PopulateSubSystemData(SubSystemIDList* row, const char* line, SD_INT32 lineLength);

SD_INT32 CoreCheckConfigFile(const char* path);
char* RightTrim(const char* text, SD_UINT32 count);

