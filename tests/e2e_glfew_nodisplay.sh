#!/usr/bin/env bash
# The real game started without any display: one clear line on stderr, a failure status, no crash
# and nothing written to the console before it.
set -u
bin="${VTQ_BINARY_DIR:-build}/Quorvex"
if [ ! -x "$bin" ]; then
  echo "skip: $bin is not built"
  exit 77
fi
bin=$(realpath "$bin")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "${VTQ_SOURCE_DIR:-.}/datas" "$work/" 2>/dev/null || mkdir -p "$work/datas"

(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$bin" </dev/null >"$work/out" 2>"$work/err")
status=$?

fail=0
if [ "$status" -eq 0 ]; then
  echo "FAIL: exit status 0 without a display"; fail=1
elif [ "$status" -ge 124 ]; then
  echo "FAIL: exit status $status (timeout or signal)"; fail=1
fi
lines=$(wc -l <"$work/err")
if [ "$lines" -ne 1 ] || ! grep -q '^Valtorinque: cannot ' "$work/err"; then
  echo "FAIL: expected one 'Valtorinque: cannot ...' line on stderr, got $lines lines:"; cat "$work/err"; fail=1
fi
if [ -s "$work/out" ]; then
  echo "FAIL: the console got output before the window failed:"; cat "$work/out"; fail=1
fi
[ "$fail" -eq 0 ] && echo "ok: $(cat "$work/err")"
exit $fail
