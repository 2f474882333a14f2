// The texts the web interface shows for the driver's media, options and
// values, in PAPPL's ".strings" form ("KEY" = "TEXT";, UTF-8), in English
// and Italian, as the CUPS page module names them (its English texts, and
// the driver's own list texts and dialog texts in Italian).
#pragma once

#include <string>
#include <vector>

// The languages StringsFile knows.
std::vector<std::string> StringsLanguages();

// The strings of `language` ("en", "it"); "" for any other.
std::string StringsFile(const std::string& language);
