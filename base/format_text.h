// The one printf-style formatter behind ShowMessage, OutWriteFormat and
// HostWriteFormat.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into text[size] (size at least 1): the text, cut to size - 1
// bytes, always terminated; a format the C library cannot encode gives the
// empty text. Returns the length of the text kept.
int FormatTextV(char* text, size_t size, const char* format, va_list args);
