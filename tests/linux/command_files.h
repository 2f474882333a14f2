// What the command tests need to run our programs and read their files:
// the programs are built beside the test program.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The path of `program` in the test program's own folder (the bare name
// when that folder cannot be found).
inline std::string Beside(const char* program) {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return program;
    return (std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path() / program).string();
}

// `s` quoted for the shell: in single quotes, each single quote written '\''.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
