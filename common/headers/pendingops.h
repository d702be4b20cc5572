// Operations whose flows are not part of this build.
#pragma once

// Error line "Operation not supported yet" and status 19.
int OperationNotSupportedYet();
