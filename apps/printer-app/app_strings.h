// The texts the web interface shows for the driver's media, options and
// values, in PAPPL's ".strings" form ("KEY" = "TEXT";, UTF-8), in English
// and Italian, as the CUPS page module names them (its English texts, and
// the driver's own list texts and dialog texts in Italian).
#pragma once

#include <string>
#include <utility>
#include <vector>

// The languages StringsFile knows.
std::vector<std::string> StringsLanguages();

// The texts of `language` ("en", "it"), key and text; none for any other.
std::vector<std::pair<std::string, std::string>> StringPairs(const std::string& language);

// The strings of `language` ("en", "it"), StringPairs in PAPPL's form; ""
// for any other.
std::string StringsFile(const std::string& language);
