// The update operations of the command line: the default update and "/b".
#pragma once

int RunDefaultUpdate();
int RunUpdateFromFile();
