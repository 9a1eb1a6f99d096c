#!/usr/bin/env bash
# The X server ends the window without a close request: the window destroyed outright
# (xdotool windowclose, XDestroyWindow) ends the program as closing it does, status 0 and one
# line saying so; the client killed (xdotool windowkill, the connection dropped) ends it with
# status 1 and one line. Never Xlib's own "X Error of failed request" or "XIO" text.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
start_xserver
step "X server $DISPLAY up"
data="$work/data"
mkdir "$data"
cp "$build/data/quilmere.dat" "$build/data/global.pal" "$build/data/global.rgb" "$build/data/arrow.cur" "$data/"

# run HOW STATUS LINE: the browser up and past its report, then HOW on its window.
run() {
  local how=$1 want_status=$2 want_line=$3 status=0
  : >"$work/out.txt"
  (cd "$data" && SDL_AUDIODRIVER=dummy exec "$build/quillmere-browse" >"$work/out.txt" 2>"$work/err.txt") &
  app_pid=$!
  window=$(find_window)
  [ -n "$window" ] || fail "no window"
  wait_until 120 grep -q "Press enter to continue" "$work/out.txt" || fail "no report"
  timeout 10 xdotool key --window "$window" Return
  sleep 1
  timeout 10 xdotool "$how" "$window"
  step "$how $window"
  browser_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  wait_until 30 browser_ended || fail "$how: the browser did not end"
  wait "$app_pid" || status=$?
  app_pid=""
  step "$how: status $status: $(tr '\n' '|' <"$work/err.txt")"
  [ "$status" -eq "$want_status" ] || fail "$how: exit status $status, not $want_status"
  grep -qx "Quillmere: $want_line" "$work/err.txt" || fail "$how: no \"$want_line\" on standard error"
  if grep -q -e 'X Error' -e 'XIO' "$work/err.txt"; then fail "$how: Xlib's text on standard error"; fi
}
run windowclose 0 "the window was destroyed"
run windowkill 1 "the connection to the X server was lost"
