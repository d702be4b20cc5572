// Password and group check of a system user.
#include <crypt.h>
#include <grp.h>
#include <shadow.h>

#include <cstring>

#include "corelog.h"
#include "oss.h"

namespace {

// Checks a login against the shadow database and accepts it only for a user listed in the adm or
// root group. OSSValidateSystemUser looks up the entry, has PasswordMatches hash the given
// password and asks IsGroupMember last, so group messages appear only after a correct password.
bool IsGroupMember(const char* groupName, const char* userName)
{
    struct group* group = getgrnam(groupName);
    if (group == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "ERROR - %s group  does not exist", groupName);
        return false;
    }
    for (char** member = group->gr_mem; member != NULL && *member != NULL; ++member) {
        if (strcmp(*member, userName) == 0)
            return true;
    }
    CoreLogMessage(CORE_MSG_ERROR, "ERROR - User is not of the %s group", groupName);
    return false;
}

bool PasswordMatches(const char* stored, const char* password)
{
    // A stored hash carries its own salt, so it serves as the setting. A one-character value such
    // as "x" cannot; with the fixed salt the result never equals it, and the login is refused.
    const char* setting = strlen(stored) >= 2 ? stored : "Kr";
    struct crypt_data data;
    memset(&data, 0, sizeof(data));
    const char* hashed = crypt_r(password, setting, &data);
    return hashed != NULL && hashed[0] != '*' && strcmp(hashed, stored) == 0;
}

}  // namespace

SD_INT32 OSSValidateSystemUser(const char* userName, const char* password)
{
    if (userName == NULL || password == NULL)
        return -1;
    setspent();
    struct spwd* entry = getspnam(userName);
    SD_INT32 result = 0;
    if (entry == NULL || entry->sp_pwdp == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "Invalid User Login");
        result = -1;
    } else if (!PasswordMatches(entry->sp_pwdp, password)) {
        CoreLogMessage(CORE_MSG_ERROR, "Invalid User Password");
        // A member of root alone passes, but the adm lookup has by then logged its message.
        result = -1;
    } else if (!IsGroupMember("adm", userName) && !IsGroupMember("root", userName)) {
        CoreLogMessage(CORE_MSG_ERROR, "Invalid User not in adm or root groups");
        result = -1;
    }
    endspent();
    return result;
}
