#!/usr/bin/env bash
# The show's command line and config file, without a display: --help on standard output with
# status 0 and every option in it, --version, unknown options and bad values refused with
# status 2 and a message; a config file's bad lines named by file and line on standard error
# while the show goes on (here to the missing display), and the command line winning over it.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; cat "$work/out.txt" "$work/err.txt" 2>/dev/null; exit 1; }
# run [ARGS...]: the show with no display and its config from $work/config; sets `status`.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
    XDG_CONFIG_HOME="$work/config" timeout 60 "$build/quillmere" --data "$build/data" "$@" </dev/null \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
}

run --help
[ "$status" -eq 0 ] || fail "--help: status $status"
[ ! -s "$work/err.txt" ] || fail "--help wrote on standard error"
for option in --help --version --data --fullscreen --window --size --scaling sharp integer smooth --vsync \
              --quick-start --screenshots 1600x1200 quillmere.conf; do
  grep -q -- "$option" "$work/out.txt" || fail "--help does not mention $option"
done
run --version
[ "$status" -eq 0 ] && grep -qE '^quillmere [0-9]+\.[0-9]+\.[0-9]+$' "$work/out.txt" || fail "--version: status $status"

# Refused: status 2, a message naming the fault, and the show not started.
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run $args
  [ "$status" -eq 2 ] || fail "$args: status $status"
  grep -qF -- "$message" "$work/err.txt" || fail "$args: no \"$message\""
  [ ! -s "$work/out.txt" ] || fail "$args: the show started"
done <<'CASES'
--foo|unknown option --foo
--size 100x100|at least 320x240
--scaling blurry|sharp, integer or smooth
--vsync|missing value after --vsync
--fullscreen=yes|takes no value
CASES

# The config file: its bad lines told with the file and line, the rest taken; the show goes
# on (and stops at the missing display, status 1).
mkdir -p "$work/config/quillmere"
conf="$work/config/quillmere/quillmere.conf"
printf '# settings\nscaling = integer\nsize = enormous\nfullscreen\ncolour = red\n' >"$conf"
run
[ "$status" -eq 1 ] || fail "with a bad config: status $status"
grep -qF "$conf:3: bad value \"enormous\" for size" "$work/err.txt" || fail "line 3 not told"
grep -qF "$conf:4: expected key = value" "$work/err.txt" || fail "line 4 not told"
grep -qF "$conf:5: unknown key \"colour\"" "$work/err.txt" || fail "line 5 not told"
grep -q "no display found" "$work/err.txt" || fail "the show did not go on after the bad lines"
# A bad value on the command line is refused even where the file has a good one.
printf 'vsync = on\n' >"$conf"
run --vsync sometimes
[ "$status" -eq 2 ] || fail "--vsync sometimes over a good file: status $status"
