// The platform's part of tests/module_reset_test.cpp
// (tests/module_reset_linux.cpp, tests/module_reset_win32.cpp).
#pragma once

#include <map>
#include <string>

// The driver sources this platform does not build: "_win32.cpp" on Linux,
// "_linux.cpp" on Windows.
extern const char OTHER_PLATFORM_SUFFIX[];

// Linux: a warning box recorded and a headless dialog answerer installed.
// Windows: nothing (the boxes and dialogs are real, nothing is kept).
void DirtyPlatformState();
// What the platform's modules hold, one entry a module, added to `state`.
void AddPlatformState(std::map<std::string, std::string>& state);
