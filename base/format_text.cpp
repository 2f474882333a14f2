// The bounded printf-style formatter.

#include "base/format_text.h"

#include <cstdio>

// Formats through vsnprintf and clamps the full length it reports: 200 characters into size 128
// return 127.
int FormatTextV(char* text, size_t size, const char* format, va_list args) {
    const int n = std::vsnprintf(text, size, format, args);
    if (n < 0) {
        text[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}
