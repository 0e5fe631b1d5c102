#pragma once

// The output of a long download as yt-dlp prints it, without Qt so that the fake tool starts
// and writes as fast as the pipe allows. Every line ends in exactly one LF or one CR, so a
// flood of n lines is n lines in the debug log.

#include <algorithm>
#include <cstdio>
#include <string>

namespace zelvo::bench {

// Lines per downloaded file: an "[info]" line and the destination (LF), the progress redrawn
// with CR, and the closing LF line.
inline constexpr long FLOOD_BLOCK = 100;

// The CR-ended progress lines of one file, the same for every file.
inline const std::string &flood_progress_lines()
{
    static const std::string lines = [] {
        std::string s;
        const long redraws = FLOOD_BLOCK - 3;
        char buf[128];
        for (long k = 0; k < redraws; ++k) {
            const double pct = 100.0 * double(k) / double(redraws);
            const int eta = int((100.0 - pct) * 5.0 / 100.0 + 0.5);
            std::snprintf(buf, sizeof buf,
                          "[download] %5.1f%% of   10.00MiB at    1.00MiB/s ETA 00:%02d\r", pct,
                          eta);
            s += buf;
        }
        return s;
    }();
    return lines;
}

// Appends lines [first, first + count) of the flood to out.
inline void append_flood(std::string &out, long first, long count)
{
    const std::string &progress = flood_progress_lines();
    char buf[160];
    long i = first;
    const long end = first + count;
    while (i < end) {
        const long file = i / FLOOD_BLOCK;
        const long k = i % FLOOD_BLOCK;
        if (k == 0) {
            std::snprintf(buf, sizeof buf, "[info] vid%07ld: Downloading 1 format(s): 18\n", file);
            out += buf;
            ++i;
        } else if (k == 1) {
            std::snprintf(buf, sizeof buf,
                          "[download] Destination: Sample clip %ld [vid%07ld].mp4\n", file, file);
            out += buf;
            ++i;
        } else if (k < FLOOD_BLOCK - 1) {
            // Whole runs of progress lines are copied at once.
            const long take = std::min(end - i, FLOOD_BLOCK - 1 - k);
            std::size_t from = 0;
            for (long skip = k - 2; skip > 0; --skip)
                from = progress.find('\r', from) + 1;
            std::size_t to = from;
            for (long n = take; n > 0; --n)
                to = progress.find('\r', to) + 1;
            out.append(progress, from, to - from);
            i += take;
        } else {
            out += "[download] 100% of   10.00MiB in 00:00:05 at    1.95MiB/s\n";
            ++i;
        }
    }
}

inline std::string flood_text(long lines)
{
    std::string s;
    s.reserve(std::size_t(lines) * 64);
    append_flood(s, 0, lines);
    return s;
}

} // namespace zelvo::bench
