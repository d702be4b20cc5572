// Entry point of corvexflash.
#include "corvexflash.h"

int main(int argc, char** argv)
{
    return ExitStatus(RunCorvexflash(argc, argv));
}
