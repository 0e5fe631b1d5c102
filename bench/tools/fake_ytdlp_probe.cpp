// A stand-in for yt-dlp that answers a probe at once, whatever it is asked.

#include <cstdio>

int main()
{
    std::fputs("NA|1000|640|360|640x360|mp4\n", stdout);
    return 0;
}
