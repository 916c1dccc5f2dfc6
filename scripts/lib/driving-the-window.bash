# Drives the application's window with xdotool like a merchant, for the measuring scripts.
# Sourced after the application is started: uses $app_pid and $work/app.log, sets $window.
#
# The points are window coordinates in English (the language the system gives) and hold for
# the sizes named beside them. They are kept here, once, so a change of layout is mended in one
# place; NIMBREL_MEASURE_SHOTS=DIR keeps a picture of each step to find the new ones.

shot=0
picture() {
  [ -n "${NIMBREL_MEASURE_SHOTS:-}" ] || return 0
  mkdir -p "$NIMBREL_MEASURE_SHOTS"
  shot=$((shot + 1))
  local name="$NIMBREL_MEASURE_SHOTS/$(printf '%02d' "$shot")-$1"
  xwd -root -silent >"$name.xwd" || return 0
  if command -v xwdtopnm >/dev/null && command -v pnmtopng >/dev/null; then
    xwdtopnm "$name.xwd" 2>/dev/null | pnmtopng >"$name.png" 2>/dev/null && rm -f "$name.xwd"
  fi
}
alive() {
  kill -0 "$app_pid" 2>/dev/null && return 0
  echo "the application ended; the end of its log:" >&2
  tail -n 50 "$work/app.log" >&2
  exit 1
}
click() {
  alive
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep "${3:-1}"
}
type_text() {
  xdotool type --delay 20 "$1"
  sleep 0.3
}

# Waits for the window, then gives it a known size and place: 1280 × 800, where the sidebar is
# the compact one (below 900 px of height).
find_window() {
  window=""
  for _ in $(seq 1 300); do
    window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    alive
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the application's window never showed" >&2; exit 1; }
  size_window 1280 800
  picture signin
}
size_window() {
  xdotool windowmove "$window" 0 0 windowsize "$window" "$1" "$2"
  sleep 2
}

# 1280 × 800: signs in to the back-end double's demo merchant.
sign_in() {
  click 640 362 0.5          # account
  type_text demo
  click 640 455 0.5          # password
  type_text demo1234
  click 481 556 0.5          # agree to the terms
  click 640 634 8            # sign in
  picture home
}
# Any size below 900 px of height (the compact sidebar): the sidebar's pages.
open_live_room() { click 114 204 6; picture liveroom; }    # "Comment Printing"; the seeded TikTok room is selected
open_home() { click 76 135 3; picture home-again; }        # "Home"; the live room page stays cached, hidden

# The live room page at 1280 × 800.
start_live_1280() { click 1027 186 "${1:-10}"; picture live; }
# The live room page at 1440 × 880 (wide enough for the printer card beside the live's cards).
connect_usb_printer_1440() { click 1182 308 3; }           # the printer card: "USB direct", the USB label printer double, "Connect"
automatic_printing_1440() { click 1022 318 2; picture automatic; }
start_live_1440() { click 666 256 "${1:-10}"; picture live; }

# Fails the script unless the application holds a connection to the TikTok double's push server.
live_started() {
  local push_port="${NIMBREL_TIKTOK_PUSH_HOST##*:}"
  if ! ss -tnp 2>/dev/null | grep "pid=$app_pid," | grep -q ":$push_port "; then
    echo "the live did not start (no connection to the TikTok push double); see NIMBREL_MEASURE_SHOTS" >&2
    exit 1
  fi
}
