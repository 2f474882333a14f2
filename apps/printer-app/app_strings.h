// The texts the web interface shows for the driver's media, options and
// values, in PAPPL's ".strings" form ("KEY" = "TEXT";, UTF-8), in English
// and Italian. The Italian texts are the driver's own list texts (its
// paper, media-type, folder and bin tables and the option texts of the
// CUPS page module); the English ones are this app's.
#pragma once

#include <string>
#include <vector>

// The languages StringsFile knows.
std::vector<std::string> StringsLanguages();

// The strings of `language` ("en", "it"); "" for any other.
std::string StringsFile(const std::string& language);
