// Gets the per-user id as a start does, with the size of any file this process writes limited
// to the given number of bytes, so that a test can make the id file's write fail part-way the
// way a full disk or a quota does. Prints the id it got.
#include "usage/usage_report.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::cerr << "usage: uuid_write_helper <largest file size in bytes>\n";
        return 2;
    }
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(std::strtoull(argv[1], nullptr, 10)),
                       static_cast<rlim_t>(std::strtoull(argv[1], nullptr, 10))};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::cerr << "setrlimit failed\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    try {
        std::cout << zelvo::get_or_create_uuid(false, false).toStdString() << std::flush;
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
