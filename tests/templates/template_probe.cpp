// Test entry: looks a template up as the template updates do and says whether it was found.
// usage: template_probe CONFIG_DIR FILE [DIRECTORY_OWNER]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oss.h"
#include "templatelang.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    OSSSetConfigPath(argv[1], static_cast<SD_UINT32>(strlen(argv[1]) + 1));
    if (argc > 3) {
        std::string directory = std::string(argv[1]) + "/x1077x02E1";
        if (chown(directory.c_str(), static_cast<uid_t>(atoi(argv[3])), 0) != 0)
            return 3;
    }
    char path[TEMPLATE_PATH_SIZE];
    int found = FindMatchingPayloadFile(argv[2], path, sizeof(path), 0x02E1, 0x1077);
    TemplateReading reading;
    memset(&reading, 0, sizeof(reading));
    SD_UINT8 buffer[64];
    reading.reader = TEMPLATE_FW_AREA;
    reading.charFieldSize = TEMPLATE_CHAR_FIELD_SIZE;
    reading.name = "probe";
    reading.buffer = buffer;
    reading.size = sizeof(buffer);
    char full[TEMPLATE_PATH_SIZE];
    snprintf(full, sizeof(full), "%s/x1077x02E1/%s", argv[1], argv[2]);
    printf("found=%d read=%d\n", found, ReadTemplateIntoBuffer(full, &reading));
    return 0;
}
