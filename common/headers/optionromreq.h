// The process-wide user flash request.
#pragma once

struct OptionROMUserRequest;

extern OptionROMUserRequest* g_ptrOptionROMRequest;

void freeUserOptionROMReq();
