// File handling of the host stand-in: whole-file reads, atomic replacement,
// and the temporary names used while a file is being written.
//
// The platform calls (flushing to the disk, replacing an existing file,
// the process id in temporary names) live in host_files.cpp only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads the whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// A name in the same folder as `path`, unique to this process and `tag`:
// "<path>.<tag>-<pid>.tmp".
std::string TempPathBeside(const std::string& path, const char* tag);

// Flushes the stream's buffers and asks the system to put its bytes on the
// disk. Returns 0, or -1 when either step fails.
int FlushToDisk(std::FILE* stream);

// Replaces `to` by `from` in one step (an existing `to` is overwritten).
// Returns 0, or -1 with `from` left in place.
int MoveFileOver(const std::string& from, const std::string& to);

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk
// and renames it over `path`: a reader sees the old file or the new one,
// never a part. Returns 0, or -1 with `path` unchanged and no temporary left.
int WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t count);

// Removes a file; a missing file is not an error. Returns 0 or -1.
int RemoveFileIfPresent(const std::string& path);

// True when the path names an existing file.
bool FileExists(const std::string& path);
