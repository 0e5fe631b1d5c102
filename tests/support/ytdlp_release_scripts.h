#pragma once

// Python scripts that make stand-in releases of yt-dlp at test time.

namespace zelvo::test {

// Copies yt-dlp's zip application with another version inside: version.py rewritten, its byte
// code left out so that the new text is what loads. Arguments: source, target, version.
inline const char *const REWRITE_YTDLP_VERSION = R"(
import io, re, sys, zipfile
source, target, version = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(source, 'rb').read()
prefix = data[:data.index(b'PK\x03\x04')]
out = io.BytesIO()
with zipfile.ZipFile(io.BytesIO(data)) as zin, zipfile.ZipFile(out, 'w') as zout:
    for item in zin.infolist():
        if item.filename == 'yt_dlp/version.pyc':
            continue
        content = zin.read(item)
        if item.filename == 'yt_dlp/version.py':
            content = re.sub(rb"'\d{4}\.\d{2}\.\d{2}'", repr(version).encode(), content)
        zout.writestr(item, content, compress_type=item.compress_type)
with open(target, 'wb') as f:
    f.write(prefix + out.getvalue())
)";

} // namespace zelvo::test
