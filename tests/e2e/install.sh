#!/usr/bin/env bash
# cmake --install into a scratch prefix: the programs, the data as built, a valid desktop entry
# and AppStream file, the icon in every size; and the installed capture tool, run from another
# folder without --data, gives the build's frames.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
unset QUILLMERE_DATA

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for p in quillmere quillmere-capture quillmere-browse quillmere-view3d quillmere-songcheck; do
  [ -x "$prefix/bin/$p" ] || fail "no bin/$p"
done
[ ! -e "$prefix/bin/quillmere-assets" ] || fail "the asset builder was installed"
for f in quilmere.dat floating.xm global.pal global.rgb arrow.cur floating.song; do
  cmp "$build/data/$f" "$prefix/share/quillmere/$f" || fail "share/quillmere/$f is not the built one"
done
desktop="$prefix/share/applications/org.quillmere.Quillmere.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -qx "Exec=quillmere" "$desktop" && grep -qx "Icon=quillmere" "$desktop" || fail "Exec or Icon"
appstreamcli validate --no-net "$prefix/share/metainfo/org.quillmere.Quillmere.metainfo.xml" \
  >"$work/appstream.txt" 2>&1 || fail "the AppStream file is not valid: $(cat "$work/appstream.txt")"
python3 - "$here" "$prefix/share/icons/hicolor" <<'PY' || fail "the icons"
import os, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
sizes = sorted(int(d.split("x")[0]) for d in os.listdir(sys.argv[2]))
assert sizes == [16, 24, 32, 48, 64, 128, 256], sizes
for n in sizes:
    w, h, px = read_png(os.path.join(sys.argv[2], "%dx%d" % (n, n), "apps", "quillmere.png"))
    assert (w, h) == (n, n), (n, w, h)
PY

"$build/quillmere-capture" --data "$build/data" --frames 10 --hashes "$work/build.txt" >/dev/null 2>&1 ||
  fail "the build tree's capture failed"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$prefix/bin/quillmere-capture" --frames 10 --hashes installed.txt \
  >/dev/null 2>"$work/err.txt") || fail "the installed capture failed: $(cat "$work/err.txt")"
cmp "$work/build.txt" "$work/elsewhere/installed.txt" || fail "the installed capture's frames differ"

# An installation moved elsewhere finds its data beside it all the same.
mv "$prefix" "$work/moved"
(cd "$work/elsewhere" && "$work/moved/bin/quillmere-capture" --frames 10 --hashes moved.txt \
  >/dev/null 2>&1) || fail "the moved installation's capture failed"
cmp "$work/build.txt" "$work/elsewhere/moved.txt" || fail "the moved installation's frames differ"
echo "installed and played from another folder"
