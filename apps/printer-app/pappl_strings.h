// The application's texts in the web interface (pappl_strings_linux.cpp).
#pragma once

#include <pappl/pappl.h>

// After the application's strings were added to `system`
// (papplSystemAddStringsData): where PAPPL has a text of its own for a key
// of the application's, the application's text is shown. Called once,
// before the system runs.
void PreferAppStrings(pappl_system_t* system);
