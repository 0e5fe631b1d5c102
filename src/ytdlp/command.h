#pragma once

#include "ytdlp/task.h"

#include <QStringList>

namespace zelvo {

// Every argument list the program hands to yt-dlp: the download, the probe and the
// impersonation question.

// Selector and recode arguments of the form's choices; unknown labels fall back to the
// first entry of each list.
QStringList format_selector_args(const QString &res_label);
QStringList recode_args(const QString &format_label);

// "dest" + separator + "%(title)s.%(ext)s", every "%" of the folder doubled so that yt-dlp
// takes the folder literally.
QString output_template(const QString &dest, bool windows);

// The download argument list, program first. The URL comes last, after "--", so that a URL
// beginning with "-" is never read as an option.
QStringList build_ytdlp_command(const DownloadTask &task, const ToolPaths &tools, bool impersonate,
                                bool windows);

// The arguments that ask yt-dlp whether it can impersonate the target the download uses.
QStringList impersonation_check_command(const QString &ytdlp);

// The arguments that ask yt-dlp for its version.
QStringList version_command(const QString &ytdlp);

inline const QString IMPERSONATE_TARGET = QStringLiteral("Chrome-120");

// What the probe asks yt-dlp to print: one line of six fields per video.
inline const QString PROBE_TEMPLATE =
    QStringLiteral("%(filesize_approx)s|%(filesize)s|%(width)s|%(height)s|%(resolution)s|%(ext)s");

// The probe argument list, program first, URL last after "--".
QStringList probe_command(const QString &ytdlp, const QString &url, const QString &cookies_path);

} // namespace zelvo
