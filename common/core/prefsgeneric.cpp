// Generic string getter and setter of the settings file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corealarm.h"
#include "corelog.h"
#include "prefs.h"
#include "prefsstore.h"

namespace {

// Reads one string value from the settings file, or sets, replaces or removes one. A change looks
// up the adapter named in the text, reads the file into a linked list of key=value nodes, joins
// them into new content and passes that to PrefReplaceFile. Comment lines and lines lacking a key
// or a value do not enter the list, so they are gone after a change. The host alarm is raised only
// once the replacement has succeeded.
const size_t kGenericLineSize = 256;

size_t LineEnd(const char* text)
{
    return strcspn(text, "\r\n");
}

StringNode* NewNode(const std::string& text, bool first)
{
    // calloc leaves next NULL, so a new node already ends the list; the walks over the list rely
    // on that.
    StringNode* node = static_cast<StringNode*>(calloc(1, sizeof(StringNode)));
    if (node == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, first ? "CoreSetStringIntoPropertiesFile: Unable to allocate memory for StringNode..."
                                             : "CoreGetStringValueFromPropertiesFile:Unable to allocate memory for StringNode...");
        return NULL;
    }
    snprintf(node->text, sizeof(node->text), "%s", text.c_str());
    node->write = 1;
    return node;
}

// Appends a node at *tail; false when out of memory.
bool AppendNode(StringNode** head, StringNode** tail, const std::string& text)
{
    // The flag for an empty list only selects which message is logged when memory runs out.
    StringNode* node = NewNode(text, *head == NULL);
    if (node == NULL)
        return false;
    if (*tail == NULL)
        *head = node;
    else
        (*tail)->next = node;
    *tail = node;
    return true;
}

// The value as stored: a password is kept as its hash; isHash tells whether it already is one.
std::string StoredValue(const std::string& key, const std::string& value, bool isHash, bool* ok)
{
    *ok = true;
    // Hashing an existing hash again would make the password impossible to match, so it passes
    // through as it is.
    if (key != PREF_KEY_PASSWORD || isHash)
        return value;
    std::string hash;
    *ok = PrefHashPassword(value.c_str(), &hash);
    return hash;
}

// A password text names no adapter and is kept out of the WWN lookup's trace.
SD_INT32 FindAdapterNumber(const char* text)
{
    // sizeof counts the terminator of the key, which makes the compared length exactly the key
    // plus its "=".
    bool password = strncmp(text, PREF_KEY_PASSWORD "=", sizeof(PREF_KEY_PASSWORD)) == 0;
    SD_INT32 number = -1;
    if (!password)
        number = strstr(text, "wwpn") != NULL ? GetAdapterNumberFromWWPNString(text)
                                              : GetAdapterNumberFromWWNNString(text);
    // Finding no adapter is not an error; the setter goes on and uses the number only for its
    // alarm.
    if (number == -1)
        CoreLogMessage(CORE_MSG_DEBUG, "Unable to locate adapter, other Non-Alias command...");
    CoreLogMessage(CORE_MSG_DEBUG, "The adapter number is: %d", number);
    return number;
}

}  // namespace

void ReclaimLinkedListMemory(StringNode* first)
{
    while (first != NULL) {
        // The link must be read before the node that holds it is freed.
        StringNode* next = first->next;
        free(first);
        first = next;
    }
}

// The value buffer must hold 256 bytes. It is left untouched when the key is missing or its value
// is empty, and reading starts at the stream's current position.
void CoreGetStringValueFromStream(FILE* file, const char* key, char* value)
{
    if (file == NULL || key == NULL || value == NULL)
        return;
    char line[kGenericLineSize];
    size_t keyLength = strlen(key);
    while (fgets(line, sizeof(line), file) != NULL) {
        char* equals = strchr(line, '=');
        // Comparing lengths as well keeps key "port" from matching "portName=1", where "=" stands
        // at offset 8 and not 4.
        if (equals == NULL || static_cast<size_t>(equals - line) != keyLength || strncmp(line, key, keyLength) != 0)
            continue;
        size_t length = LineEnd(equals + 1);
        if (length > 0)
            snprintf(value, kGenericLineSize, "%.*s", static_cast<int>(length), equals + 1);
        break;
    }
}

SD_INT32 CoreGetStringValueFromPropertiesFile(const char* key, char* value)
{
    if (key == NULL || value == NULL)
        return -1;
    FILE* file = PrefOpenPreferenceFile(CoreGetConfigFileName());
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR,
                       "CoreGetStringValueFromPropertiesFile:Unable to open agent.properties file, returning...");
        return -1;
    }
    CoreGetStringValueFromStream(file, key, value);
    PrefClosePreferenceFile(file);
    // Success means that the file could be opened, not that the key was found; a caller can tell
    // only by what it put into value beforehand.
    return 0;
}

SD_INT32 CoreSetStringIntoPropertiesFile(const char* keyAndValue, const char* flag)
{
    if (keyAndValue == NULL)
        return -1;
    std::string copy = keyAndValue;
    SD_INT32 adapter = FindAdapterNumber(copy.c_str());
    size_t equals = copy.find('=');
    if (equals == std::string::npos)
        return -1;
    std::string key = copy.substr(0, equals);
    // The split is at the first "=", so "a=b=c" gives key a and value "b=c"; anything after a line
    // end is cut off.
    std::string value = copy.substr(equals + 1, LineEnd(copy.c_str() + equals + 1));
    bool hashed = true;
    // An empty value asks for removal of the key, so it must stay empty and is not hashed even for
    // the password.
    std::string stored = value.empty() ? value : StoredValue(key, value, false, &hashed);
    if (!hashed)
        return -1;
    // Using >= leaves room for the terminator. The check uses the stored form, since a hash can be
    // longer than its password, and comes before the file is opened.
    if (key.size() + 1 + stored.size() >= sizeof(StringNode::text)) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreSetStringIntoPropertiesFile: %s line too long", key.c_str());
        return -1;
    }

    FILE* file = PrefOpenPreferenceFile(CoreGetConfigFileName());
    if (file == NULL) {
        CoreLogMessage(CORE_MSG_ERROR,
                       "CoreSetStringIntoPropertiesFile:Unable to open agent.properties file, returning...");
        return -1;
    }
    StringNode* head = NULL;
    StringNode* tail = NULL;
    bool replaced = false;
    bool ok = true;
    char line[kGenericLineSize];
    while (ok && fgets(line, sizeof(line), file) != NULL) {
        char* mark = strchr(line, '=');
        if (line[0] == '#' || mark == NULL)
            continue;
        std::string lineKey(line, static_cast<size_t>(mark - line));
        std::string lineValue(mark + 1, LineEnd(mark + 1));
        if (lineKey.empty() || lineValue.empty())
            continue;
        // The first line with the key is replaced at its place, which keeps the order of the file;
        // with an empty value it is simply left out.
        if (!replaced && lineKey == key) {
            replaced = true;
            if (!stored.empty())
                ok = AppendNode(&head, &tail, key + "=" + stored);
            continue;
        }
        // A clear password already in the file is hashed whenever another key is changed.
        if (lineKey == PREF_KEY_PASSWORD)
            lineValue = StoredValue(lineKey, lineValue, PrefIsPasswordHash(lineValue.c_str()), &ok);
        ok = ok && AppendNode(&head, &tail, lineKey + "=" + lineValue);
    }
    PrefClosePreferenceFile(file);
    // A key that was not met goes to the end; removing a missing key adds nothing.
    if (ok && !replaced && !stored.empty())
        ok = AppendNode(&head, &tail, key + "=" + stored);
    if (!ok) {
        ReclaimLinkedListMemory(head);
        return -1;
    }
    std::string content;
    for (StringNode* node = head; node != NULL; node = node->next)
        content += std::string(node->text) + "\n";
    ReclaimLinkedListMemory(head);
    if (PrefReplaceFile(CoreGetConfigFileName(), content) != 0) {
        CoreLogMessage(CORE_MSG_ERROR,
                       "CoreGetStringValueFromPropertiesFile:Unable to open agent.properties file for writing, returning...");
        return -1;
    }
    // The alarm code depends on "wwpn" occurring in the text. An adapter number of -1 turns into
    // the largest unsigned value here, and an empty flag is passed as NULL.
    CoreGenerateHostNotificationAlarm(static_cast<SD_UINT32>(adapter), strstr(keyAndValue, "wwpn") != NULL ? 14 : 13,
                                      0, (flag != NULL && flag[0] != '\0') ? flag : NULL);
    return 0;
}
