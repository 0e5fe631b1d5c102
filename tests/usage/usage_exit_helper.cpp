// Starts the usage report against the given site and quits once its standard input closes, so
// that a test can end the program while the report is at a chosen point.
#include "usage/usage_report.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::cerr << "usage: usage_exit_helper <site base url> <ca file>\n";
        return 2;
    }
    zelvo::UsageSettings settings;
    settings.site_base_url = arguments.at(1);
    settings.extra_ca_certificates = QSslCertificate::fromPath(arguments.at(2));
    // Long enough that a program waiting for the report at exit would never end.
    settings.network_timeout = std::chrono::hours(1);
    settings.overall_timeout = std::chrono::hours(1);
    zelvo::start_usage_report(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"),
                              settings);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
