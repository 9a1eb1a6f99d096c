# Sourced by the window tests (not a test itself): a scratch directory, the clean-up of the
# program under test (`app_pid`) and of the X server, a step log shown on failure, a virtual X
# display of their own, screenshots taken with F12, and waiting for a condition.
# A timeout here is only a ceiling against a hang: a loaded machine may take its time.

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT INT TERM
# Each step with the seconds since the start, shown when the test fails.
step() { echo "${SECONDS} s  $*" >>"$work/steps.txt"; }
fail() { echo "$*"; cat "$work/steps.txt" "$work/out.txt" "$work/err.txt" 2>/dev/null; exit 1; }

# wait_until SECONDS COMMAND...: succeeds as soon as COMMAND does, fails after SECONDS.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Starts Xvfb on a display number it picks itself (-displayfd): it takes the first free one
# under its own lock, so runs starting at the same moment never share a display. The number
# is written once the server accepts connections. Sets DISPLAY and xvfb_pid. Arguments are
# passed on to Xvfb.
start_xserver() {
  local number="$work/display-number"
  : >"$number"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "$@" 3>"$number" >"$work/xvfb.txt" 2>&1 &
  xvfb_pid=$!
  server_ready() { grep -q '^[0-9][0-9]*$' "$number" || { kill -0 "$xvfb_pid" 2>/dev/null || return 0; return 1; }; }
  wait_until 120 server_ready || fail "the X server did not start within 120 s"
  kill -0 "$xvfb_pid" 2>/dev/null || fail "the X server did not start: $(cat "$work/xvfb.txt")"
  export DISPLAY=":$(head -n 1 "$number")"
  xdotool getmouselocation >/dev/null || fail "no connection to the X server on $DISPLAY"
}

# The program's window, once it is shown.
find_window() {
  timeout 120 xdotool search --sync --onlyvisible --name "Quillmere" | head -n 1 || true
}

# send_key KEY: KEY sent to `window`. The X server now and then refuses a sent event with
# BadWindow while the window is plainly there (seen under load on Xvfb); the key is then typed
# through the server's keyboard (XTEST) into the focused window instead.
send_key() {
  timeout 10 xdotool key --window "$window" "$1" 2>/dev/null && return 0
  timeout 10 xdotool windowfocus "$window" 2>/dev/null || true
  timeout 10 xdotool key "$1"
}

# png_whole FILE [W H]: FILE is a whole PNG (its last chunk written), W x H pixels if given.
png_whole() {
  [ -f "$1" ] && tail -c 12 "$1" | grep -q IEND || return 1
  [ $# -lt 3 ] && return 0
  [ "$(od -An -tu1 -j16 -N8 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}')" = "$2 $3" ]
}

# shot NAME [W H]: F12 in `window`, and the new screenshot in `shots` copied to $work/NAME.png
# once it is whole (and W x H if given: the program has reached that display mode). F12 again
# while none came or it was of another size.
shot() {
  local name="$1" newest before end=$((SECONDS + 120))
  shift
  new_shot() {
    [ "$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | wc -l)" -gt "$before" ] || return 1
    newest=$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | sort | tail -n 1)
    png_whole "$newest"
  }
  while [ "$SECONDS" -lt "$end" ]; do
    before=$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | wc -l)
    timeout 10 xdotool key --window "$window" F12 || true
    if wait_until 5 new_shot && png_whole "$newest" "$@"; then
      cp "$newest" "$work/$name.png"
      step "screenshot $name"
      return 0
    fi
    sleep 0.3
  done
  fail "no screenshot for $name${1:+ of $1 x $2}"
}
