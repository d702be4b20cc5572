// String, number, checksum and file utilities of the front end.
#pragma once

#include <cstddef>

#include "coretypes.h"

// Gathers the helpers the rest of the program shares for text, numbers, world wide names,
// checksums and files. Most functions work on buffers the caller owns, some changing the text in
// place and others writing to a separate output. Several output parameters come without a size, so
// the caller has to provide enough room for those.
int striscmp(const char* a, const char* b);
int strnistr(const char* text, const char* part, int caseSensitive);
void strtolower(char* text);
char* strtolwr(char* text);

// The Clean functions get no output size, so the caller must size out for the longest text it can
// pass in.
int CleanStr(const char* in, char* out);
int CleanStr2(const char* in, char* out);
int CleanStr3(const char* in, char* out);
int CleanDeviceStr(const char* in, char* out);
int StripEndWhiteSpace(const char* in, char* out);

void RTrim(char* text);
void LTrim(char* text);
void Trim(char* text);

char* substring(const char* text, int begin, int len);
char* left(const char* text, int len);
char* right(const char* text, int len);
char* mid(const char* text, int start, int len);

SD_INT32 CheckNumber(const char* text);
SD_INT16 CheckLunID(const char* text);
SD_INT32 CheckHexNumber(const char* text);
SD_INT32 hexToDec(const char* text);
void int2hex(SD_UINT32 value, char* buffer, size_t len);
// Sum of the decimal parts of a version text; a sum of 0 replaces the text (a buffer of 4 bytes or more) by "N/A".
SD_INT32 getVersion(char* text);
SD_INT32 findbit(SD_UINT32 number, SD_INT32 bit, SD_INT32 wide);
// No length is given for out, so the caller supplies the full 8 bytes of a world wide name.
SD_INT32 WWNatoi(const char* text, SD_UINT8* out);
SD_INT32 PortIDatoi(const char* text, SD_UINT8* out);
SD_INT32 FillDataPattern(const char* text, SD_UINT8* out, size_t outSize);
SD_INT32 GetStringWWN(const SD_UINT8* wwn, char* out, size_t len);
SD_INT32 GetStringPortID(const SD_UINT8* id, char* out, size_t len);
// A nonzero result means the name can be used; the adapter list skips virtual port slots that fail
// this test.
SD_INT32 IsWwpnValid(const SD_UINT8* wwn);
SD_INT32 StringToArray(const char* text, size_t len, SD_UINT8* out);
// The adapter list prints the result as Gibit/s, and multiplies values between 0 and 1 by 1000 to
// show Mibit/s.
float PercentageToSpeed(SD_UINT32 percent, SD_UINT32 maxSpeed);
SD_UINT32 ConvertPortSpeedToDecimal(SD_UINT32 speed);

SD_UINT16 ComputeChecksum16(SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index, int update);
SD_UINT32 ComputeChecksum32(SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index, int update);
// Takes a const buffer and has no update flag, unlike the two Compute functions, whose buffer is
// writable.
SD_UINT32 VerifyChecksum32(const SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index);

int isFileExists(const char* path);
int isDirExists(const char* path);
int getFileSize(const char* path, SD_UINT32* size);
char* GetFileExtension(const char* name, char* ext, size_t extSize);
int CheckFileExtension(const char* a, const char* b);
int saveBufferToFile(const SD_UINT8* buf, SD_UINT32 size, const char* path);
int DumpToFile(void* port, SD_UINT8* buf, SD_UINT32 size, const char* path);
void HexDump(const SD_UINT8* buf, SD_UINT32 len);
int GetEnterKeystroke();
const char* OSSGetDirPath();
int TolmSetInstallationDir(const char* path, size_t len);
const char* TolmGetInstallationDir();
