#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zelvo {

// What decides which of yt-dlp's release files runs on a computer. Gathered by the caller; the
// choice itself touches nothing.
struct ReleaseSystem {
    QString kernel; // as QSysInfo::kernelType(): "linux", "darwin", "winnt", "freebsd", ...
    QString cpu;    // as QSysInfo::currentCpuArchitecture(): "x86_64", "arm64", "i386", ...
    bool has_python_3_10 = false; // a python3 of 3.10 or newer is on the search path
};

struct ReleaseFileChoice {
    QString name;   // the release file to fetch; empty when none fits
    QString reason; // when none fits: why, in plain words
};

// The release file for a system. yt-dlp's zip application (`yt-dlp`) needs a python3 of 3.10 or
// newer and runs on any processor; the stand-alone builds need none but exist for a few systems
// only.
ReleaseFileChoice choose_release_file(const ReleaseSystem &system);

// Whether the choice for this kernel and processor depends on python3, so that python3 is
// asked only then.
bool release_choice_needs_python(const QString &kernel, const QString &cpu);

// True when `python3 --version` answered with a Python of 3.10 or newer ("Python 3.11.2").
bool is_python_3_10_or_newer(const QString &version_output);

// One line of a SHA2-256SUMS file as yt-dlp publishes it (sha256sum's output).
struct Sha256Entry {
    QString name;
    QByteArray digest; // 32 bytes
};

// The lines of a SHA2-256SUMS file: each "<64 hex digits><two blanks, or blank and '*'><name>",
// ended by a line feed (the last may lack it). Anything else anywhere, an empty file or a name
// listed twice refuses the whole file.
std::optional<QList<Sha256Entry>> parse_sha256_sums(const QByteArray &text);

// The digest listed for name, if any.
std::optional<QByteArray> find_sha256(const QList<Sha256Entry> &sums, const QString &name);

} // namespace zelvo
