#!/usr/bin/env bash
# cpack -G DEB: the package holds the installation under /usr, its Depends come from the
# programs' libraries, and its capture tool, unpacked (not installed) and run from another
# folder, gives the build's frames.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
unset QUILLMERE_DATA

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.txt" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.txt")"
debs=("$work"/pkg/quillmere_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package: ${debs[*]}"
deb=${debs[0]}
version=$(sed -n 's/^#define QM_VERSION "\(.*\)"$/\1/p' "$build/generated/quillmere_version.h")
[ "$(basename "$deb")" = "quillmere_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package name $(basename "$deb") for version $version"
[ "$(dpkg-deb -f "$deb" Package)" = quillmere ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "Package or Version"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' | grep -v '/$' | sort >"$work/files.txt"
sort >"$work/expected.txt" <<'LIST'
/usr/bin/quillmere
/usr/bin/quillmere-browse
/usr/bin/quillmere-capture
/usr/bin/quillmere-songcheck
/usr/bin/quillmere-view3d
/usr/share/applications/org.quillmere.Quillmere.desktop
/usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml
/usr/share/quillmere/arrow.cur
/usr/share/quillmere/floating.song
/usr/share/quillmere/floating.xm
/usr/share/quillmere/global.pal
/usr/share/quillmere/global.rgb
/usr/share/quillmere/quilmere.dat
LIST
for n in 16 24 32 48 64 128 256; do echo "/usr/share/icons/hicolor/${n}x$n/apps/quillmere.png"; done >>"$work/expected.txt"
for page in "$(dirname "$0")"/../../docs/man/*.[1-9]; do
  file=$(basename "$page")
  echo "/usr/share/man/man${file##*.}/$file"
done >>"$work/expected.txt"
sort -o "$work/expected.txt" "$work/expected.txt"
diff "$work/expected.txt" "$work/files.txt" || fail "the package's files differ from the above"

# The dependencies are read from the programs: the C and C++ runtimes, SDL, libxmp, libpng.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 'libstdc\+\+6' 'libsdl2-2\.0-0' libxmp4 'libpng16-16'; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -Eq "^ *$lib( |$)" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$work/root"
"$build/quillmere-capture" --data "$build/data" --frames 10 --hashes "$work/build.txt" >/dev/null 2>&1 ||
  fail "the build tree's capture failed"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$work/root/usr/bin/quillmere-capture" --frames 10 --hashes package.txt \
  >/dev/null 2>"$work/err.txt") || fail "the packaged capture failed: $(cat "$work/err.txt")"
cmp "$work/build.txt" "$work/elsewhere/package.txt" || fail "the packaged capture's frames differ"
echo "package $(basename "$deb"): $(wc -l <"$work/files.txt") files, Depends: $depends"
