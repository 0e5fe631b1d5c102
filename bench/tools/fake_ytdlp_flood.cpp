// A stand-in for yt-dlp that prints the lines of a long download as fast as it can and exits 0.
// The number of lines comes from ZELVO_FAKE_YTDLP_LINES (default 1000); every argument is
// ignored except the impersonation check and the version question, which are answered at once.

#include "common/flood_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-impersonate-targets") == 0)
            return 0;
        if (std::strcmp(argv[i], "--version") == 0)
            return std::puts("2026.08.19") < 0;
    }
    long lines = 1000;
    if (const char *env = std::getenv("ZELVO_FAKE_YTDLP_LINES"))
        lines = std::strtol(env, nullptr, 10);

    // About 64 KiB a write: the pipe, not this loop, sets the pace.
    const long chunk = 1000;
    std::string buffer;
    buffer.reserve(std::size_t(chunk) * 80);
    for (long first = 0; first < lines; first += chunk) {
        buffer.clear();
        zelvo::bench::append_flood(buffer, first, std::min(chunk, lines - first));
        if (std::fwrite(buffer.data(), 1, buffer.size(), stdout) != buffer.size())
            return 1;
        std::fflush(stdout);
    }
    return 0;
}
