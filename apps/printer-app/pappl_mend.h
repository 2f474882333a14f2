// What the mends of PAPPL's faults share (the pappl_*_linux.cpp files): each
// defines a libpappl or libcups function, which the dynamic linker hands to
// libpappl in place of the library's own, and goes on to the library's.
// Nothing here includes a libcups or libpappl header (pappl_fixes_linux.cpp
// writes its calling conventions out instead).
#pragma once

#include <dlfcn.h>

// The library's definition of `name`: the one after the program's own.
template <typename Fn>
Fn LibraryDefinition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// True when `address` is code of libpappl (a mend's caller, as
// __builtin_return_address(0) gives it).
bool InPappl(const void* address);
