#pragma once

// Source info as one readable line, so that a failed comparison shows both sides, and the small
// helpers the probe's tests build their tables with.

#include "ytdlp/probe_answer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace zelvo::test {

using OptInt = std::optional<qint64>;

inline QString text(const OptInt &n)
{
    return n ? QString::number(*n) : QStringLiteral("absent");
}

inline QString text(const std::optional<SourceInfo> &info)
{
    if (!info)
        return QStringLiteral("no source info");
    return QStringLiteral("size=%1 width=%2 height=%3 ext='%4'")
        .arg(text(info->size_bytes), text(info->width), text(info->height), info->ext);
}

inline std::optional<SourceInfo> info(OptInt size, OptInt width, OptInt height, const QString &ext)
{
    return SourceInfo{size, width, height, ext};
}

// A recording the test cannot do without.
inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace zelvo::test
