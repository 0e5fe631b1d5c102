#!/bin/sh
# Makes resources/fonts/ZelvoMarks.ttf, the small font the program carries for its status and
# row marks: Symbola (Debian's fonts-symbola) cut down to those marks with fontTools
# (python3-fonttools) and renamed "Zelvo Marks", so that it never stands in for a Symbola the
# system has. Run it after adding a mark and commit the font; a build only uses the committed
# file.
#
#   scripts/make-marks-font.sh [SYMBOLA.ttf]
set -eu
cd "$(dirname "$0")/.."

source_font=${1:-/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf}
out=resources/fonts/ZelvoMarks.ttf
# Every mark the program draws: the status log's ✔ ⏹ ❌ ⏸ ▶, the warning ⚠ and the queue
# table's row states ⏳ ⬇ ⚙.
marks=U+2714,U+23F9,U+274C,U+23F8,U+25B6,U+26A0,U+23F3,U+2B07,U+2699

[ -r "$source_font" ] || { echo "no font at $source_font (apt-get install fonts-symbola)" >&2; exit 1; }
# A Python of its own (pyenv and the like) may lack the module; Debian's has it.
python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import fontTools.subset' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || { echo "fontTools is missing (apt-get install python3-fonttools)" >&2; exit 1; }

"$python" - "$source_font" "$out" "$marks" <<'PYTHON'
import sys
from fontTools import subset
from fontTools.ttLib import TTFont

source, out, marks = sys.argv[1:4]
options = subset.Options()
options.name_IDs = ["*"]          # keep the copyright and licence records
options.name_languages = ["*"]
options.hinting = False           # a quarter of the size; marks are simple shapes
options.layout_features = []      # single marks need no substitutions or positioning
options.notdef_outline = True
font = TTFont(source, recalcTimestamp=False)
unicodes = [int(mark[2:], 16) for mark in marks.split(",")]
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=unicodes)
subsetter.subset(font)

missing = [hex(u) for u in unicodes if u not in font.getBestCmap()]
if missing:
    sys.exit("the source font lacks " + ", ".join(missing))

# A renamed family: the subset must not pass for the whole Symbola, and the program asks for it
# by this name.
family = "Zelvo Marks"
version = font["name"].getDebugName(5) or ""
for record in font["name"].names:
    if record.nameID in (1, 4):
        record.string = family
    elif record.nameID == 3:
        record.string = family + " " + version
    elif record.nameID == 6:
        record.string = family.replace(" ", "")
    elif record.nameID == 5:
        record.string = version + "; subset of Symbola made by scripts/make-marks-font.sh"
font.save(out)
PYTHON
echo "$out: $(wc -c <"$out") bytes"
