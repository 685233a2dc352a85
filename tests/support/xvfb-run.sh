#!/usr/bin/env bash
# Runs a command under a private Xvfb server with Mesa's software renderer.
# Usage: xvfb-run.sh CMD [ARGS...]; DISPLAY is exported for the command.
set -u
Xvfb_log=$(mktemp)
fdfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX >"$fdfile" 2>"$Xvfb_log" &
xpid=$!
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
if [ ! -s "$fdfile" ]; then
  echo "xvfb-run.sh: Xvfb did not start" >&2
  cat "$Xvfb_log" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$(head -n1 "$fdfile")"
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
"$@"
status=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
rm -f "$fdfile" "$Xvfb_log"
exit $status
