// Operations whose flows are not part of this build answer "not supported".
#include "corelog.h"
#include "pendingops.h"
#include "tolm.h"

int OperationNotSupportedYet()
{
    TolmLogMessage(CORE_MSG_ERROR, "Operation not supported yet");
    return 19;
}
