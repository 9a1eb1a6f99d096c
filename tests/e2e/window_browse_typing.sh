#!/usr/bin/env bash
# Typing into the archive browser's FILTER field on a virtual X display, as people and tools
# type: xdotool's typing with 10, 40 and 120 ms between keys (each key down for half of it),
# keys held 80 ms each, and keys that overlap (the next one down before the last one is up).
# After each word and Enter the browser reports the filter it took on standard output: every
# letter must be there once, in order. Between words, Backspace rubs the field out: the spaces
# it leaves are not part of the next filter.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
start_xserver
step "X server $DISPLAY up"

data="$work/data"
mkdir "$data"
cp "$build/data/quilmere.dat" "$build/data/global.pal" "$build/data/global.rgb" "$build/data/arrow.cur" "$data/"
word=particle
total=$("$build/quillmere-browse" --list "$data/quilmere.dat" | wc -l)
matching=$("$build/quillmere-browse" --list "$data/quilmere.dat" | awk -v w="$word" 'index($1, w) {n++} END {print n + 0}')
[ "$matching" -ge 1 ] || fail "no entry holds \"$word\""

(cd "$data" && SDL_AUDIODRIVER=dummy exec "$build/quillmere-browse" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
window=$(find_window)
[ -n "$window" ] || fail "no window"
step "window $window"
scale=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {split($2, s, "x"); print s[1] / 640}')
click() {
  local x y
  x=$(awk -v v="$1" -v s="$scale" 'BEGIN {printf "%d", v * s + s / 2}')
  y=$(awk -v v="$2" -v s="$scale" 'BEGIN {printf "%d", v * s + s / 2}')
  timeout 10 xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 0.4
}
wait_until 120 grep -q "Press enter to continue" "$work/out.txt" || fail "no report"
send_key Return
shots="$data"
shot up 640 480  # the browser is up
timeout 10 xdotool windowfocus "$window" || true

# The keys go through the X server's keyboard (XTEST), as a person's do.
letters() { echo "$word" | fold -w1; }
held_80ms() {
  local k
  for k in $(letters); do
    xdotool keydown "$k"; sleep 0.08; xdotool keyup "$k"; sleep 0.05
  done
}
overlapping() {
  local k last=""
  for k in $(letters); do
    xdotool keydown "$k"; sleep 0.03
    [ -n "$last" ] && xdotool keyup "$last"
    last=$k; sleep 0.03
  done
  xdotool keyup "$last"
}
rounds=0
for way in "type --delay 10" "type --delay 40" "type --delay 120" held_80ms overlapping; do
  click 320 27  # the FILTER field
  if [ "$rounds" -gt 0 ]; then
    for _ in $(letters); do xdotool key BackSpace; sleep 0.15; done
  fi
  case "$way" in
    type*) timeout 30 xdotool $way "$word" ;;
    *) $way ;;
  esac
  sleep 0.3
  xdotool key Return
  rounds=$((rounds + 1))
  have_filter() { [ "$(grep -c '^quillmere-browse: filter ' "$work/out.txt")" -ge "$rounds" ]; }
  wait_until 30 have_filter || fail "no filter after \"$way\""
  got=$(grep '^quillmere-browse: filter ' "$work/out.txt" | tail -n 1)
  step "$way: $got"
  want="quillmere-browse: filter \"$word\", $matching of $total entries"
  [ "$got" = "$want" ] || fail "\"$way\" gave [$got], not [$want]"
done

send_key Escape
status=0
wait_until 30 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Esc did not end the browser"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
