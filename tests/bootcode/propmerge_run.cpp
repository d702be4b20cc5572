// Test entry: merges the settings files in "/etc" and prints the status, which files remain and
// the merged file.
#include <cstdio>
#include <unistd.h>

#include "coreupdate.h"

int main()
{
    int status = MergePropertiesFiles();
    printf("status %d\n", status);
    printf("orig %s\n", access(AGENT_PROPERTIES_ORIG, F_OK) == 0 ? "present" : "absent");
    printf("temp %s\n", access(AGENT_PROPERTIES_TEMP, F_OK) == 0 ? "present" : "absent");
    printf("---\n");
    FILE* merged = fopen(AGENT_PROPERTIES_FILE, "r");
    if (merged == nullptr)
        return 0;
    int c;
    while ((c = fgetc(merged)) != EOF)
        putchar(c);
    fclose(merged);
    return 0;
}
