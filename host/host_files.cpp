// File handling of the host stand-in. Every call that differs between the
// platforms is in this file.
#include "host/host_files.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// Reads, writes, renames and removes files by path, reporting failure through return values.
// WriteFileAtomically ties the helpers together: it writes under a TempPathBeside name, runs
// FlushToDisk, closes the stream, and only then calls MoveFileOver.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[4096];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, f);
        out.insert(out.end(), chunk, chunk + n);
        // A short read means end of file or an error; only ferror tells which. A file of exactly
        // 4096 bytes takes a second read, which returns 0.
        if (n < sizeof chunk) {
            ok = std::ferror(f) == 0;
            break;
        }
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

static long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

std::string TempPathBeside(const std::string& path, const char* tag) {
    // The name depends only on path, tag and process id, so writers of one path within a process
    // must take turns.
    return path + "." + tag + "-" + std::to_string(ProcessId()) + ".tmp";
}

int FlushToDisk(std::FILE* stream) {
    // The stdio buffer must reach the system first, since the sync below covers only what the
    // system already holds.
    if (std::fflush(stream) != 0) return -1;
#ifdef _WIN32
    if (_commit(_fileno(stream)) != 0) return -1;
#else
    if (fsync(fileno(stream)) != 0) return -1;
#endif
    return 0;
}

int MoveFileOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // rename() on Windows refuses an existing target.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return -1;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return -1;
#endif
    return 0;
}

int WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t count) {
    const std::string temp = TempPathBeside(path, "new");
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return -1;
    bool ok = count == 0 || std::fwrite(bytes, 1, count, f) == count;
    // The call stands left of && so that it runs even after a failed write; likewise fclose below,
    // which must always release the stream.
    ok = FlushToDisk(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && MoveFileOver(temp, path) == 0) return 0;
    std::remove(temp.c_str());
    return -1;
}

int RemoveFileIfPresent(const std::string& path) {
    if (std::remove(path.c_str()) == 0) return 0;
    // A failed remove counts as success when nothing exists at the path.
    return FileExists(path) ? -1 : 0;
}

bool FileExists(const std::string& path) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0;
#endif
}
