// A stand-in for a tool that the program starts: prints what it inherited, as the kernel shows
// it, and whether it can tell how a child of its own ended (as yt-dlp waits for FFmpeg). Lines:
//   SigBlk:\t<hex>   the blocked signals
//   SigIgn:\t<hex>   the ignored ones
//   fds: 0 1 2       its open descriptors
//   child exit: 1    what /bin/false returned, or "unknown (<why>)"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main()
{
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "SigBlk:", 7) == 0 || std::strncmp(line, "SigIgn:", 7) == 0)
                std::fputs(line, stdout);
        }
        std::fclose(status);
    }

    std::vector<int> fds;
    if (DIR *listing = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(listing);
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' &&
                std::atoi(entry->d_name) != own)
                fds.push_back(std::atoi(entry->d_name));
        }
        ::closedir(listing);
    }
    std::sort(fds.begin(), fds.end());
    std::printf("fds:");
    for (const int fd : fds)
        std::printf(" %d", fd);
    std::printf("\n");
    std::fflush(stdout);

    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/false", "false", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        std::printf("child exit: %d\n", WEXITSTATUS(status));
    else
        std::printf("child exit: unknown (%s)\n", std::strerror(errno));
    return 0;
}
