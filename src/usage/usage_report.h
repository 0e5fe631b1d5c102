#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>

namespace zelvo {

struct UsageSettings {
    QString site_base_url; // https, no trailing slash
    bool is_windows = false;
    bool is_mac = false;
    std::chrono::milliseconds network_timeout{2000};  // each network wait
    std::chrono::milliseconds overall_timeout{10000}; // the whole report
    QList<QSslCertificate> extra_ca_certificates;     // tests trust their own throwaway CA
};

// The settings folder shared with the maker's other programs; created when missing.
// Throws std::runtime_error when it cannot be created.
QString get_config_dir(bool is_windows, bool is_mac);

// The per-user id from uuid.txt, or a new one (stored when possible). Throws
// std::runtime_error when the folder fails or the file is not valid UTF-8.
QString get_or_create_uuid(bool is_windows, bool is_mac);

// The report body, byte for byte.
QByteArray usage_report_body(const QString &uuid, const QString &app_name, const QString &version,
                             const QString &platform);

// Body of the background thread: one POST, every failure dropped silently. True when the report
// was sent and the site took it (a 2xx answer to the POST itself); nothing else counts as sent.
bool ping_usage(const QString &app_name, const QString &version, const UsageSettings &settings);

// Starts ping_usage on a background thread that nothing waits for and that never holds up exit.
void start_usage_report(const QString &app_name, const QString &version, UsageSettings settings);

} // namespace zelvo
