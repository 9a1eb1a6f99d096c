#!/usr/bin/env bash
# Every manual page in docs/man: groff reads it without a warning, man renders it, and its
# name, section and title line agree with its file name; and every installed program has one.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

pages=("$root"/docs/man/*.[1-9])
[ -e "${pages[0]}" ] || fail "no manual pages in docs/man"
for page in "${pages[@]}"; do
  file=$(basename "$page")
  name=${file%.*}
  section=${file##*.}
  groff -man -ww -z "$page" 2>"$work/warnings.txt" || fail "$file: groff failed"
  [ ! -s "$work/warnings.txt" ] || fail "$file: $(cat "$work/warnings.txt")"
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" ||
    fail "$file: man -l failed"
  [ ! -s "$work/warnings.txt" ] || fail "$file: $(cat "$work/warnings.txt")"
  upper=$(printf '%s' "$name" | tr a-z A-Z)
  head -n 1 "$work/page.txt" | grep -q "^$upper($section)" || fail "$file: title $(head -n 1 "$work/page.txt")"
  grep -A1 '^NAME' "$work/page.txt" | grep -qE "^ +$name +- " || fail "$file: no NAME line for $name"
  for heading in SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$heading" "$work/page.txt" || fail "$file: no $heading"
  done
done

# A page for each program the installation carries: section 6 for the show, 1 for the tools.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for program in "$work"/prefix/bin/*; do
  name=$(basename "$program")
  section=1
  [ "$name" = quillmere ] && section=6
  [ -f "$work/prefix/share/man/man$section/$name.$section" ] || fail "no manual page for $name"
done
echo "${#pages[@]} manual pages checked"
