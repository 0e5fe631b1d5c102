#include "ytdlp/release_source.h"

#include <QFile>

namespace zelvo {

QString builtin_ytdlp_releases_url()
{
    return QStringLiteral(ZELVO_YTDLP_RELEASES_URL);
}

QByteArray builtin_ytdlp_signing_key()
{
    // A resource of this library (its CMakeLists.txt), so it cannot be missing.
    QFile key(QStringLiteral(":/keys/yt-dlp-signing-key.asc"));
    return key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray();
}

} // namespace zelvo
