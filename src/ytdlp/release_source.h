#pragma once

#include <QByteArray>
#include <QString>

namespace zelvo {

// The folder yt-dlp's newest release is fetched from, by its release file names
// ("<folder>/SHA2-256SUMS"); https, no trailing slash. Set when the program is built.
QString builtin_ytdlp_releases_url();

// The ASCII-armoured OpenPGP public key that must have signed a release's SHA2-256SUMS, built
// into the program.
QByteArray builtin_ytdlp_signing_key();

} // namespace zelvo
