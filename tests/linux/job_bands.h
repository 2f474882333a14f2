// The raster blocks of a job file, found by their framing: HP-RTL transfers
// and NTRX image records, each with its T.6 block. Shared by the CUPS tests
// and the printer application's job checker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Band {
    int32_t width = 0, height = 0;  // padded line length and lines
    std::vector<uint8_t> block;     // T.6
};

inline int32_t Decimal(const std::string& job, size_t at, size_t& digits) {
    int32_t v = 0;
    digits = 0;
    while (at + digits < job.size() && job[at + digits] >= '0' && job[at + digits] <= '9' && digits < 9)
        v = 10 * v + (job[at + digits++] - '0');
    return v;
}

inline uint32_t BE32(const std::string& job, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(job.data()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The HP-RTL transfers "\e*r<w>S\e*r<h>T\e*r1A\e*b8M\e*b<n>W" + width + T.6.
inline std::vector<Band> RtlBands(const std::string& job) {
    std::vector<Band> out;
    for (size_t at = job.find("\x1b*r"); at != std::string::npos; at = job.find("\x1b*r", at + 1)) {
        size_t d = 0;
        Band b;
        b.width = Decimal(job, at + 3, d);
        if (d == 0 || job[at + 3 + d] != 'S') continue;
        size_t p = at + 3 + d + 1;
        if (job.compare(p, 3, "\x1b*r") != 0) continue;
        b.height = Decimal(job, p + 3, d);
        p += 3 + d;
        const std::string head = "T\x1b*r1A\x1b*b8M\x1b*b";
        if (job.compare(p, head.size(), head) != 0) continue;
        p += head.size();
        const int32_t count = Decimal(job, p, d);
        p += d;
        if (p >= job.size() || job[p] != 'W' || count < 4 || p + 1 + count > job.size()) continue;
        b.block.assign(job.begin() + static_cast<long>(p) + 5, job.begin() + static_cast<long>(p) + 1 + count);
        out.push_back(b);
        at = p + count;
    }
    return out;
}

// The NTRX image records "9B 5F 00 1A" (erase blocks of 32 x 1 left out).
inline std::vector<Band> NtrxBands(const std::string& job) {
    std::vector<Band> out;
    const std::string header("\x9B\x5F\x00\x1A", 4);
    for (size_t at = job.find(header); at != std::string::npos; at = job.find(header, at + 1)) {
        if (at + 42 > job.size()) break;
        Band b;
        b.width = static_cast<int32_t>(BE32(job, at + 12));
        b.height = static_cast<int32_t>(BE32(job, at + 16));
        const uint32_t coded = BE32(job, at + 38);
        if (at + 42 + coded > job.size()) break;
        if (b.width == 32 && b.height == 1) continue;
        b.block.assign(job.begin() + static_cast<long>(at) + 42, job.begin() + static_cast<long>(at + 42 + coded));
        out.push_back(b);
    }
    return out;
}
