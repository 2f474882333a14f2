// rastertowfdrv: the CUPS raster filter of the printer line.
//
//   rastertowfdrv JOB USER TITLE COPIES OPTIONS [FILE]
//
// Reads CUPS raster (FILE, or stdin) and writes the printer's job stream on
// stdout: each page through the page module (page_driver.h), which runs it
// as one host session with the driver and writes its job only once the
// session ended well. The work is RunRasterFilter's (raster_filter.h); this
// is its process: the arguments, the PPD's defaults ($PPD), the files and
// SIGTERM.
//
// Progress and errors go to stderr as CUPS reads them ("PAGE:", "INFO:",
// "ERROR:"). SIGTERM (a cancelled job) stops the page in hand at its next
// line, even while the filter waits for input: the pages already written
// stay whole, nothing of the page in hand is written, exit status 0. Exit
// status 1 after an "ERROR:" line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/cups/raster_filter.h"

namespace {

volatile std::sig_atomic_t gCancelled = 0;
void OnTerm(int) { gCancelled = 1; }

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    setbuf(stderr, nullptr);
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: rastertowfdrv job-id user title copies options [file]\n");
        return 1;
    }
    // No SA_RESTART: a read waiting for input returns at SIGTERM.
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int fd = 0;
    if (argc == 7 && (fd = open(argv[6], O_RDONLY | O_LARGEFILE)) < 0) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", argv[6], std::strerror(errno));
        return 1;
    }
    FilterArgs args;
    args.title = argv[3];
    args.copies = argv[4];
    args.options = argv[5];
    if (const char* ppd = std::getenv("PPD")) args.ppdText = ReadText(ppd);
    FilterIo io;
    io.input = [fd](uint8_t* into, size_t count) -> ssize_t {
        for (;;) {
            if (gCancelled) return 0;
            const ssize_t n = read(fd, into, count);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    };
    io.output = [](const uint8_t* bytes, size_t count) { return WriteAll(1, bytes, count); };
    io.cancelled = [] { return gCancelled != 0; };
    io.message = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const int status = RunRasterFilter(args, io);
    if (fd != 0) close(fd);
    return status;
}
