// The Windows part of the module reset test: the platform layer keeps
// nothing (its message boxes and dialogs are real).

#include "tests/module_reset_platform.h"

const char OTHER_PLATFORM_SUFFIX[] = "_linux.cpp";

void DirtyPlatformState() {}

void AddPlatformState(std::map<std::string, std::string>&) {}
