/*
 * Parses the command line and returns the component's run result, unless parsing fails or only
 * prints the usage.
 */
#include <cstdio>

#include "KestraComp.h"

int main(int argc, char** argv)
{
    KestraComp::CComponent component;
    switch (component.ParseCommandLine(argc, argv)) {
    case kParseFailed:
        puts("ERROR! : Failed to parse command line");
        return 7;
    case kUsagePrinted:
        return 3;
    default:
        return component.Run();
    }
}
