// The driver is linked into the program: its PLADI is the entry.
#include "host/driver_binding.h"

#include "driver/driver_core.h"

PladiFn LoadDriverEntry(const char* /*dllPath*/)
{
    return &PLADI;
}
