#!/usr/bin/env bash
# Runs one end-to-end test in a real X11 window system: the session's own
# display when there is one, else a private Xvfb that lives as long as the test.
set -uo pipefail
# Mesa's software GL driver is unloaded at exit, and the memory only it still
# pointed to would read as leaked: kept loaded, LeakSanitizer sees that it is not.
swrast=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
preload=()
[ -f "$swrast" ] && preload=(env LD_PRELOAD="$swrast")
if [ -n "${DISPLAY:-}" ]; then
  exec "${preload[@]}" "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 30 number <"$fifo"; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
"${preload[@]}" "$@"
