#pragma once

#include "ytdlp/failure.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

namespace zelvo {

// A yt-dlp version such as "2026.08.19" or the nightly "2026.08.19.232819"; yt-dlp's versions
// are release dates.
struct YtdlpVersion {
    QString text;
    QDate date;
};

// The version in `yt-dlp --version` output: the first line with text, nothing else on it.
std::optional<YtdlpVersion> parse_ytdlp_version(const QString &version_output);

// The version named by yt-dlp's warning "Your yt-dlp version (2026.08.19) is older than 90
// days!", or in a bare version text such as FailureEvidence::age_warning_version().
std::optional<YtdlpVersion> parse_age_warning(const QString &text);

// -1, 0 or 1 as a is older than, the same as or newer than b ("2026.08.19", "2026.08.19.1234").
int compare_ytdlp_versions(const QString &a, const QString &b);

// yt-dlp's own rule: a release more than 90 days before today is old.
bool is_old(const QDate &release, const QDate &today);

// How the yt-dlp in use was installed, which decides how it is brought up to date.
enum class YtdlpInstall {
    SystemPackage, // a distribution's package in /usr/bin, e.g. Debian's
    ReleaseFile,   // a file from yt-dlp's releases page: zip application or standalone build
    Pip,
    Pipx,
    Homebrew,
    Unknown,
};

// What the gatherer finds out about the yt-dlp file, cheaply.
struct YtdlpInstallFacts {
    QString path;    // the location that is run
    QString target;  // where its links lead in the end; empty when it is no link
    QByteArray head; // the file's first bytes (at most MAX_HEAD_BYTES)
};

inline constexpr qsizetype MAX_HEAD_BYTES = 512;

struct YtdlpInstallation {
    YtdlpInstall kind = YtdlpInstall::Unknown;
    QString path;
    // For pip: the Python that runs it, "python3" unless it is a virtual environment's own.
    QString python;
};

YtdlpInstallation classify_ytdlp_install(const YtdlpInstallFacts &facts);

// How to bring this installation up to date, as the end of a sentence that begins "This
// yt-dlp (...) is older than 90 days; ". A command, when there is one, comes last.
QString update_instruction(const YtdlpInstallation &installation, bool windows);

// The step wherever the program can update the yt-dlp in use itself.
inline const QString UPDATE_YTDLP_STEP =
    QStringLiteral("Choose Menu \u2192 Update yt-dlp, then try again.");

// The next step to show for a failure of a kind an update usually cures. `menu_updates`: Menu
// → Update yt-dlp can update the yt-dlp in use (it is the program's own copy, a file beside the
// program that the user may change, or one the own copy then takes the place of). Then an old
// yt-dlp gets UPDATE_YTDLP_STEP in place of the kind's own step, and the kind's step stays as
// it is. Otherwise how to update this installation, where the kind's step would name the menu
// or the yt-dlp is old. `version` is the `--version` answer, else the version of the age
// warning in the output.
QString final_next_step(const Failure &failure, const std::optional<YtdlpVersion> &version,
                        const QDate &today, const YtdlpInstallation &installation, bool windows,
                        bool menu_updates);

// Debug log, in the start block: "yt-dlp version: 2023.03.04 (older than 90 days)\n", or
// "unknown" when the version could not be learnt.
QString ytdlp_version_debug_text(const std::optional<YtdlpVersion> &version, const QDate &today);

} // namespace zelvo
