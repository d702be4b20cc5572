// Core text classification, text routines and CRC-32.
#pragma once

#include "coretypes.h"

// Classifies single characters and whole strings, trims and cuts text, and computes a CRC-32. The
// tests return BOOL, a plain int, and take their text as const.
BOOL CoreIsCommentChar(char c);
BOOL CoreIsLeftBraceChar(char c);
BOOL CoreIsRightBraceChar(char c);
BOOL CoreIsDelimiterChar(char c);
BOOL CoreIsOperatorChar(char c);
BOOL CoreIsAssignmentChar(char c);

BOOL CoreIsEmptyStr(const char* text);
BOOL CoreIsIntegerStr(const char* text);
BOOL CoreIsHexaDecimalStr(const char* text);
BOOL CoreIsCommentStr(const char* text);

BOOL CoreIsAuthElsGroupStr(const char* text);
BOOL CoreIsDisabledRemotesGroupStr(const char* text);
BOOL CoreIsRekeyConfigGroupStr(const char* text);
BOOL CoreIsSharedSecretConfigGroupStr(const char* text);
BOOL CoreIsAlgorithmConfigGroupStr(const char* text);
BOOL CoreIsRemoteMemberGroupStr(const char* text);
BOOL CoreIsRekeyMemberGroupStr(const char* text);
BOOL CoreIsSharedSecretGroupStr(const char* text);
BOOL CoreIsAuthElsMemberGroupStr(const char* text);
BOOL CoreIsDisabledRemoteGroupMemberStr(const char* text);
BOOL CoreIsRekeyConfigGroupMemberStr(const char* text);
BOOL CoreIsSharedSecretGroupMemberStr(const char* text);
BOOL CoreIsAlgorithmConfigGroupMemberStr(const char* text);
BOOL CoreIsAlgorithmConfigGroupMemberEspStr(const char* text);
BOOL CoreIsAlgorithmConfigGroupMemberIkeStr(const char* text);

// The trims return nothing and take no buffer size, so the result can only appear in the caller's
// own buffer; never pass a string literal.
void CoreRTrim(char* text);
void CoreLTrim(char* text);
void CoreTrim(char* text);
char* CoreGetSubString(const char* text, SD_INT32 leftIndex, SD_INT32 rightIndex);
SD_INT16 CoreGetRemoteNameID(char* text);
char* CoreGetRemotePortWWN(char* text);

// The length is explicit, so zero bytes may occur in the data. No running value can be passed in,
// so data held in several pieces must be joined first.
SD_UINT32 GetCRC32Sum(const SD_UINT8* buffer, SD_UINT32 length);
