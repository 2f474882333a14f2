// The driver is linked into the program: its PLADI is the entry.
#include "host/driver_binding.h"

#include "entry/entry.h"

PladiFn LoadDriverEntry(const char* /*dllPath*/)
{
    return &PLADI;
}
