#pragma once

#include "base/tool_lookup.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo {

// What a probe learned about a source; absent numbers stay std::nullopt.
struct SourceInfo {
    std::optional<qint64> size_bytes;
    std::optional<qint64> width;
    std::optional<qint64> height;
    QString ext; // never empty: "unknown" when yt-dlp reported nothing

    friend bool operator==(const SourceInfo &, const SourceInfo &) = default;
};

// One queued URL, made once by Add to Queue and never changed afterwards.
struct DownloadTask {
    QString url;
    QString cookies; // empty when no cookies file was given
    QString dest;
    QString format; // container choice label
    QString res;    // resolution choice label
    std::optional<SourceInfo> src_info;
    QString src_summary;
    QString target_summary;

    friend bool operator==(const DownloadTask &, const DownloadTask &) = default;
};

} // namespace zelvo
