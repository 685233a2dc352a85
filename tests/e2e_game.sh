#!/usr/bin/env bash
# labels: threads
# The game as a player meets it: the real binary under Xvfb, clicks and keys from xdotool.
set -u
here=$(dirname "$0")
[ -x "$VTQ_BINARY_DIR/Quorvex" ] || { echo "Quorvex not built"; exit 1; }
exec "$here/support/xvfb-run.sh" /usr/bin/python3 "$here/e2e/game_tests.py" "$@"
