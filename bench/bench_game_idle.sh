#!/usr/bin/env bash
# CPU the game uses at rest: the real binary, started on a board and left alone; its user and
# system time over 10 s after start-up, as a percentage of one core. Then the same after one
# flag has started the clock (game_clock_cpu_*): the corner display then asks for a frame each
# second (needs xdotool). Needs an X server (make bench starts Xvfb).
set -u
bin=${VTQ_BINARY_DIR:-build}/Quorvex
src=${VTQ_SOURCE_DIR:-.}
span=10
if [ -z "${DISPLAY:-}" ]; then
  echo "game_idle: skipped (no DISPLAY)"
  exit 0
fi
[ -x "$bin" ] || { echo "game_idle: $bin not built" >&2; exit 1; }
hz=$(getconf CLK_TCK)

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {
  local name=$1 label=$2
  shift 2
  local work
  work=$(mktemp -d)
  mkdir "$work/datas"
  cp "$src"/datas/*.ham8 "$src"/datas/*.mp3 "$work/datas/"
  (cd "$work" && exec "$bin" "$@" </dev/null >"$work/console.log" 2>&1) &
  local pid=$!
  # Start-up ends with the first frames after "OK, let's play.".
  for _ in $(seq 1 1200); do
    grep -q "OK, let's play." "$work/console.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "${name}_$label: failed (the game ended)" >&2
    cat "$work/console.log" >&2
    rm -rf "$work"
    return 1
  fi
  if [ "$name" = game_clock_cpu ]; then
    # A right click in the middle of the window flags a cell and starts the clock; the turn
    # ends well within the pause that follows.
    local win
    win=$(xdotool search --name '^Quorvex$' | tail -n1)
    xdotool mousemove --window "$win" 517 389 click --window "$win" 3
    sleep 3
  fi
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$span"
  after=$(cpu_ticks "$pid")
  kill -TERM "$pid"
  wait "$pid"
  rm -rf "$work"
  awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$span" -v n="$name" -v l="$label" \
    'BEGIN { printf "%s_%s: %.1f %%\n", n, l, 100 * (b - a) / hz / s }'
}

status=0
measure game_idle_cpu 10x10 10 10 20 || status=1
measure game_idle_cpu 64x64 64 64 255 || status=1
if command -v xdotool >/dev/null; then
  measure game_clock_cpu 10x10 10 10 20 || status=1
  measure game_clock_cpu 64x64 64 64 255 || status=1
fi
exit $status
