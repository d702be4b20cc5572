// Adapter property file readers (plain and Blowfish-enciphered) and the subsystem-ID list.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "krcoutil.h"
#include "subsystemlist.h"

namespace {

// Turns comma-separated adapter property lines, from a plain or a Blowfish-enciphered file, into a
// linked list that can be searched by subsystem and vendor ID. Both readers begin with an empty
// head row and append the parsed rows behind it, so a built list holds one row more than were
// read. The enciphered path loads the file, deciphers it in whole 8-byte blocks and parses the
// result as a text stream. Rows hold their own copies of the text, so files and buffers can go
// once the list is built; the caller releases the list with DeleteSubSystemIDList.
const size_t kLineSize = 2048;
const size_t kReadPieceSize = 256;
// Commas beyond the first 255 characters of a line are not counted.
const size_t kCommaScanLimit = 255;
const int kMaxFields = 7;
// In the plain form the sixth and seventh fields may be absent; in the enciphered form only the
// seventh may.
const int kPlainRequiredFields = 5;
const int kEncryptedRequiredFields = 6;
// Stored for an optional field that the line does not have.
const char kNoFlag[] = "FALSE";

// Splits a line at runs of commas into at most kMaxFields fields; the line end stays in the last field.
struct LineFields {
    char copy[kLineSize];
    // These point into copy, so they hold until the next SplitLine on the same object, and a plain
    // assignment of the structure would leave them pointing into the source.
    const char* field[kMaxFields];
    int count;
};

// strtok_r writes terminators into its input, so the split works on the copy and leaves line
// unchanged. Empty fields vanish and later ones move up: "a,,b" gives two fields, not three.
void SplitLine(const char* line, LineFields* fields)
{
    snprintf(fields->copy, sizeof(fields->copy), "%s", line);
    fields->count = 0;
    char* save = NULL;
    // After seven fields the loop ends and the rest of the line is dropped.
    for (char* piece = strtok_r(fields->copy, ",", &save); piece != NULL && fields->count < kMaxFields;
         piece = strtok_r(NULL, ",", &save))
        fields->field[fields->count++] = piece;
}

const char* OptionalField(const LineFields& fields, int index)
{
    return index < fields.count ? fields.field[index] : NULL;
}

// Text too long for the field is cut and still terminated; null becomes an empty string.
void CopyText(char* field, size_t size, const char* text)
{
    snprintf(reinterpret_cast<char*>(field), size, "%s", text != NULL ? text : "");
}

// Counts every comma, including those in a run that SplitLine treats as one separator.
size_t CountCommas(const char* line)
{
    size_t commas = 0;
    for (size_t i = 0; i < kCommaScanLimit && line[i] != '\0' && line[i] != '\n'; ++i) {
        if (line[i] == ',')
            ++commas;
    }
    return commas;
}

// Reads the whole file once so a read error is found before any row is built.
bool ReadThrough(FILE* file)
{
    char piece[kReadPieceSize];
    // A short read means end of file or an error; ferror tells them apart.
    while (fread(piece, 1, sizeof(piece), file) == sizeof(piece)) {
    }
    // Must come before rewind, which clears the error indicator.
    bool ok = ferror(file) == 0;
    rewind(file);
    return ok;
}

void ReadPlainRows(FILE* file, const char* path, SubSystemIDList** list)
{
    char line[kLineSize];
    int lineNumber = 0;
    LineFields fields;
    while (fgets(line, sizeof(line), file) != NULL) {
        // Counted before any line is skipped, so that the number in the log matches the file.
        ++lineNumber;
        // Five fields need at least four commas, so blank lines and other text are passed over
        // without a log entry. A line such as "a,,,,b" gets through here, but splits into two
        // fields and is reported below.
        if (CountCommas(line) <= 3)
            continue;
        SplitLine(line, &fields);
        if (fields.count < kPlainRequiredFields) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "BuildSubSystemListFromFile: Failed to build adapter subsystem list from file %s line %d!",
                           path, lineNumber);
            continue;
        }
        AddSubSystemToSubSystemList(list, fields.field[0], fields.field[1], fields.field[2], fields.field[3],
                                    fields.field[4], OptionalField(fields, 5), OptionalField(fields, 6));
    }
}

// Reads the whole file into a zero-filled buffer rounded up to whole 8-byte blocks; *size gets the buffer size.
SD_UINT8* ReadEncryptedFile(const char* path, size_t* size)
{
    FILE* file = CoreOpenRegularFile(path, "rb", CORE_MAX_READ_FILE_SIZE);
    if (file == NULL) {
        // errno is examined before any log call could change it. A file over the size limit is
        // logged as an error, one that cannot be opened as a debug message.
        if (errno == EFBIG)
            CoreLogMessage(CORE_MSG_ERROR, "BuildSubSystemListFromEncryptedFile: Failed to read the %s file!", path);
        else
            CoreLogMessage(CORE_MSG_DEBUG,
                           "BuildSubSystemListFromEncryptedFile: Cannot open the adapter properties file %s !", path);
        return NULL;
    }
    long length = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (length < 0) {
        fclose(file);
        CoreLogMessage(CORE_MSG_DEBUG, "BuildSubSystemListFromEncryptedFile: Unable to seek end of file %s !", path);
        return NULL;
    }
    *size = (static_cast<size_t>(length) + 7) & ~static_cast<size_t>(7);
    // A length of 13 is rounded up to 16, which leaves three zero bytes at the end. An empty file
    // gives size 0 and no buffer, and so takes the failure path below.
    SD_UINT8* buffer = *size > 0 ? static_cast<SD_UINT8*>(CoreZMalloc(*size)) : NULL;
    if (buffer == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "BuildSubSystemListFromEncryptedFile: Unable to allocate %d for encrypted buffer!",
                       static_cast<int>(*size));
        fclose(file);
        return NULL;
    }
    rewind(file);
    size_t got = fread(buffer, 1, static_cast<size_t>(length), file);
    // Fewer bytes than the measured length count as a failure, since deciphering a partly filled
    // buffer would give wrong text.
    if (got != static_cast<size_t>(length) || ferror(file)) {
        CoreLogMessage(CORE_MSG_ERROR, "BuildSubSystemListFromEncryptedFile: Failed to read the %s file!", path);
        CoreFree(buffer);
        fclose(file);
        return NULL;
    }
    fclose(file);
    return buffer;
}

// Parses the deciphered lines; NULL when the first line does not parse.
SubSystemIDList* ParseDecipheredLines(FILE* text)
{
    SubSystemIDList* list = CreateNewSubSystemID();
    if (list == NULL)
        return NULL;
    rewind(text);
    char line[kLineSize];
    bool added = false;
    while (fgets(line, sizeof(line), text) != NULL) {
        // A scratch row for one line. If its allocation fails, PopulateSubSystemData returns 0 for
        // the null row and the line is treated as unreadable.
        SubSystemIDList* row = CreateNewSubSystemID();
        if (PopulateSubSystemData(row, line, static_cast<SD_INT32>(strlen(line))) == 1) {
            // Copies the strings into a new row, so the scratch row can be released at the end of
            // each round.
            AddSubSystemToSubSystemList(&list, row->AdapterID, row->VendorID, row->NXC, row->Desc, row->Supported,
                                        row->SupportedVI, row->SupportedYRV);
            added = true;
        } else {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "BuildSubSystemListFromEncryptedFile: Error encountered when reading buffer!");
            // Failure before any good line rejects the whole text, as would happen when a wrong
            // key yields garbage. After a good line, bad ones are logged and skipped.
            if (!added) {
                CoreFree(row);
                DeleteSubSystemIDList(&list);
                return NULL;
            }
        }
        CoreFree(row);
    }
    return list;
}

// The stream reads straight from plain, so the buffer must outlive it; the returned list does not
// refer to the buffer.
SubSystemIDList* ParseDeciphered(SD_UINT8* plain, size_t size)
{
    FILE* text = fmemopen(plain, size, "r");
    if (text == NULL)
        return NULL;
    CoreLogMessage(CORE_MSG_DEBUG, "BuildSubSystemListFromEncryptedFile: Total bytes=%d", static_cast<int>(size));
    SubSystemIDList* list = ParseDecipheredLines(text);
    fclose(text);
    return list;
}

}  // namespace

// The zero fill gives empty strings and a null next, which the tail search in
// AddSubSystemToSubSystemList depends on.
SubSystemIDList* CreateNewSubSystemID()
{
    return static_cast<SubSystemIDList*>(CoreZMalloc(sizeof(SubSystemIDList)));
}

// Appends a copy of the given texts and returns the new row, not the head. Returns null, with the
// list unchanged, when head is null or memory runs out.
SubSystemIDList* AddSubSystemToSubSystemList(SubSystemIDList** head, const char* adapterId, const char* vendorId,
                                             const char* nxc, const char* desc, const char* supported,
                                             const char* supportedVI, const char* supportedYRV)
{
    if (head == NULL)
        return NULL;
    SubSystemIDList* row = CreateNewSubSystemID();
    if (row == NULL)
        return NULL;
    CopyText(row->AdapterID, sizeof(row->AdapterID), adapterId);
    CopyText(row->VendorID, sizeof(row->VendorID), vendorId);
    CopyText(row->NXC, sizeof(row->NXC), nxc);
    CopyText(row->Desc, sizeof(row->Desc), desc);
    CopyText(row->Supported, sizeof(row->Supported), supported);
    CopyText(row->SupportedVI, sizeof(row->SupportedVI), supportedVI != NULL ? supportedVI : kNoFlag);
    CopyText(row->SupportedYRV, sizeof(row->SupportedYRV), supportedYRV != NULL ? supportedYRV : kNoFlag);
    // An empty list takes the new row as its head; otherwise it goes behind the last row, which
    // keeps the file order.
    if (*head == NULL) {
        *head = row;
        return row;
    }
    SubSystemIDList* tail = *head;
    while (tail->next != NULL)
        tail = tail->next;
    tail->next = row;
    return row;
}

// Compares text, not numbers: the ids become upper-case hex of at least four digits, so 0x1e is
// searched as "0x001E" and a row holding "0x1e" does not match. The returned row still belongs to
// the list.
SubSystemIDList* FindSubSystemInSubSystemList(SubSystemIDList* list, SD_INT32 subSystemId, SD_INT32 subVendorId)
{
    char device[20];
    char vendor[20];
    snprintf(device, sizeof(device), "0x%04X", static_cast<unsigned>(subSystemId));
    snprintf(vendor, sizeof(vendor), "0x%04X", static_cast<unsigned>(subVendorId));
    for (SubSystemIDList* row = list; row != NULL; row = row->next) {
        if (strcmp(row->AdapterID, device) == 0 && strcmp(row->VendorID, vendor) == 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "FindSubSystemInSubSystemList: Found SSVID: %s SSDID %s.", row->VendorID,
                           row->AdapterID);
            return row;
        }
    }
    return NULL;
}

void PrintSubSystemIDList(const SubSystemIDList* list)
{
    int number = 0;
    for (const SubSystemIDList* row = list; row != NULL; row = row->next, ++number)
        CoreLogMessage(CORE_MSG_DEBUG, "Entry %d: %s %s %s %s %s %s", number, row->AdapterID, row->VendorID, row->NXC,
                       row->Desc, row->Supported, row->SupportedVI);
}

// Counts the empty head row of a built list too, so a file with three good lines gives 4.
SD_INT32 CountSubSystemID(const SubSystemIDList* list)
{
    SD_INT32 count = 0;
    for (; list != NULL; list = list->next)
        ++count;
    return count;
}

void DeleteSubSystemIDList(SubSystemIDList** head)
{
    if (head == NULL)
        return;
    SubSystemIDList* row = *head;
    while (row != NULL) {
        // The link must be fetched before the row that holds it is freed.
        SubSystemIDList* next = row->next;
        CoreFree(row);
        row = next;
    }
    *head = NULL;
}

// Reads the stream twice, so it must be seekable. The stream stays open for the caller. A file
// without usable lines still gives a list, made of the empty head row alone; null means bad
// arguments, a read error or no memory.
SubSystemIDList* BuildSubSystemListFromStream(FILE* file, const char* name)
{
    if (file == NULL || name == NULL)
        return NULL;
    if (!ReadThrough(file)) {
        CoreLogMessage(CORE_MSG_ERROR, "BuildSubSystemListFromFile: Failed to read the %s file!", name);
        return NULL;
    }
    SubSystemIDList* list = CreateNewSubSystemID();
    if (list != NULL)
        ReadPlainRows(file, name, &list);
    return list;
}

SubSystemIDList* BuildSubSystemListFromFile(const char* path)
{
    FILE* file = CoreOpenRegularFile(path, "r", CORE_MAX_READ_FILE_SIZE);
    if (file == NULL) {
        if (errno == EFBIG)
            CoreLogMessage(CORE_MSG_ERROR, "BuildSubSystemListFromFile: Failed to read the %s file!", path);
        else
            CoreLogMessage(CORE_MSG_DEBUG, "BuildSubSystemListFromFile: Cannot open the adapter properties file %s !",
                           path != NULL ? path : "");
        return NULL;
    }
    SubSystemIDList* list = BuildSubSystemListFromStream(file, path);
    fclose(file);
    return list;
}

// Loads and deciphers the file with the given key; keyLength is passed to BlowfishInit as it is.
// Returns null on any failure.
SubSystemIDList* BuildSubSystemListFromEncryptedFile(const char* path, const char* key, SD_INT16 keyLength)
{
    CoreLogMessage(CORE_MSG_DEBUG, "BuildSubSystemListFromEncryptedFile: Enter...");
    if (path == NULL || key == NULL)
        return NULL;
    size_t size = 0;
    SD_UINT8* cipher = ReadEncryptedFile(path, &size);
    if (cipher == NULL)
        return NULL;
    BLOWFISH_CTX* context = static_cast<BLOWFISH_CTX*>(CoreZMalloc(sizeof(BLOWFISH_CTX)));
    SubSystemIDList* list = NULL;
    if (context != NULL) {
        // The key setup has to precede deciphering, which takes the context as read-only input.
        BlowfishInit(context, reinterpret_cast<const SD_UINT8*>(key), keyLength);
        list = BuildSubSystemListFromEncryptedBuffer(cipher, size, context);
    }
    CoreFree(context);
    CoreFree(cipher);
    CoreLogMessage(CORE_MSG_DEBUG, "BuildSubSystemListFromEncryptedFile: Return...");
    return list;
}

SubSystemIDList* BuildSubSystemListFromEncryptedBuffer(const SD_UINT8* cipher, size_t size, const BLOWFISH_CTX* context)
{
    // Blowfish works on 8-byte blocks, so a size with a remainder is refused.
    if (cipher == NULL || size == 0 || size % 8 != 0 || context == NULL)
        return NULL;
    SD_UINT8* plain = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (plain == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "BuildSubSystemListFromEncryptedFile: Unable to allocate %d for encrypted buffer!",
                       static_cast<int>(size));
        return NULL;
    }
    BlowfishDecryptBuffer(context, plain, cipher, static_cast<SD_UINT32>(size));
    SubSystemIDList* list = ParseDeciphered(plain, size);
    CoreFree(plain);
    return list;
}

// Fills row from one line and returns 1, or returns 0 with the row untouched when fewer than six
// fields are found. The length argument is unused, so line must be terminated.
SD_INT32 PopulateSubSystemData(SubSystemIDList* row, const char* line, SD_INT32)
{
    if (row == NULL || line == NULL)
        return 0;
    LineFields fields;
    SplitLine(line, &fields);
    if (fields.count < kEncryptedRequiredFields) {
        CoreLogMessage(CORE_MSG_DEBUG, "PopulateSubSystemData: Unable to build adapter subsystem entry!");
        return 0;
    }
    CopyText(row->AdapterID, sizeof(row->AdapterID), fields.field[0]);
    CopyText(row->VendorID, sizeof(row->VendorID), fields.field[1]);
    CopyText(row->NXC, sizeof(row->NXC), fields.field[2]);
    CopyText(row->Desc, sizeof(row->Desc), fields.field[3]);
    CopyText(row->Supported, sizeof(row->Supported), fields.field[4]);
    CopyText(row->SupportedVI, sizeof(row->SupportedVI), fields.field[5]);
    const char* yrv = OptionalField(fields, 6);
    CopyText(row->SupportedYRV, sizeof(row->SupportedYRV), yrv != NULL ? yrv : kNoFlag);
    // Detaches the row; filling one that is already linked would cut off the rows behind it.
    row->next = NULL;
    return 1;
}

// Returns 0 when the path can be opened for reading and is not a directory, otherwise -1. The
// content is not examined.
SD_INT32 CoreCheckConfigFile(const char* path)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreCheckConfigFile: Enter...");
    SD_INT32 result = -1;
    FILE* file = path != NULL ? fopen(path, "r") : NULL;
    if (file != NULL) {
        struct stat info;
        if (fstat(fileno(file), &info) == 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreCheckConfigFile: Config file size=%d", static_cast<int>(info.st_size));
            // On Linux, fopen in read mode also succeeds on a directory, so the type needs its own
            // test.
            if (!S_ISDIR(info.st_mode))
                result = 0;
        }
        fclose(file);
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreCheckConfigFile: Return %d", result);
    return result;
}

// Returns the last count characters in a new buffer that the caller must free: "abcdef" with 2
// gives "ef". A count beyond the length gives a copy of the whole text.
char* RightTrim(const char* text, SD_UINT32 count)
{
    if (text == NULL)
        return NULL;
    size_t length = strlen(text);
    size_t keep = count < length ? count : length;
    char* tail = static_cast<char*>(CoreZMalloc(keep + 1));
    if (tail != NULL)
        memcpy(tail, text + length - keep, keep);
    return tail;
}
