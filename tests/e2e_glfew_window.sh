#!/usr/bin/env bash
# The real game's window under Xvfb, driven by xdotool: the board is drawn over the clear colour,
# clicks reach the game through the mouse callback with the right button and position, a resize
# moves the viewport with the window, and Escape ends the program normally.
set -u
src=$(realpath "${VTQ_SOURCE_DIR:-.}")
bin="${VTQ_BINARY_DIR:-build}/Quorvex"
if [ ! -x "$bin" ]; then
  echo "skip: $bin is not built"
  exit 77
fi
for tool in xdotool import convert Xvfb; do
  if ! command -v "$tool" >/dev/null; then
    echo "skip: $tool is not installed"
    exit 77
  fi
done
bin=$(realpath "$bin")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp -r "$src/datas" "$work/" 2>/dev/null || mkdir -p "$work/datas"
rm -f "$work"/datas/topten_*
# Sound goes nowhere: a private ALSA default that writes raw samples to the null sink.
cat >"$work/home/.asoundrc" <<'EOF'
pcm.!default { type file slave.pcm "null" file "/dev/null" format "raw" }
EOF

cat >"$work/drive.sh" <<'EOF'
set -u
cd "$WORK"
"$BIN" 4 3 2 </dev/null >console.txt 2>stderr.txt &
game=$!
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }
# Colour of window pixel X Y of the capture FILE as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
wait_log() {
  for _ in $(seq 1 200); do grep -qF "$1" console.txt && return 0; sleep 0.05; done
  return 1
}

win=""
for _ in $(seq 1 600); do
  win=$(xdotool search --name '^Quorvex$' 2>/dev/null | tail -n1)
  [ -n "$win" ] && grep -q "OK, let's play." console.txt 2>/dev/null && break
  sleep 0.1
done
if [ -z "$win" ]; then echo "FAIL: no window"; cat stderr.txt; kill $game; exit 1; fi
sleep 1
import -window "$win" shot1.png
size=$(convert shot1.png -format "%wx%h" info:)
check '[ "$size" = "1024x768" ]' "window is $size, not 1024x768"
bg=$(pixel shot1.png 512 3)
check '[ "$bg" = "20,24,36" ]' "top strip is $bg, not the clear colour 20,24,36"
centre=$(pixel shot1.png 512 300)
check '[ "$centre" != "$bg" ]' "nothing drawn at the window centre ($centre)"

# A 4 x 3 board in 1024 x 768: cells of 256 x 192 starting at (0, 96).
xdotool mousemove --window "$win" 300 200 click 3
check 'wait_log "RIGHT Mouse button at (2,1)"' "right click at (300,200) not logged as cell (2,1)"
sleep 1.5
xdotool mousemove --window "$win" 700 500 click 2
xdotool mousemove --window "$win" 700 500 click 1
check 'wait_log "LEFT Mouse button at (3,3)"' "left click at (700,500) not logged as cell (3,3)"
clicks=$(grep -c "Mouse button at" console.txt)
check '[ "$clicks" -eq 2 ]' "$clicks clicks logged; the middle button must not count"
sleep 1.5

# After a resize the scene fills the new window: the clear strip is again at its top.
xdotool windowsize --sync "$win" 512 384
sleep 1
import -window "$win" shot2.png
size=$(convert shot2.png -format "%wx%h" info:)
check '[ "$size" = "512x384" ]' "resized window is $size"
top=$(pixel shot2.png 256 2)
check '[ "$top" = "20,24,36" ]' "after resize the top strip is $top: the viewport did not follow"
mid=$(pixel shot2.png 256 150)
check '[ "$mid" != "20,24,36" ]' "after resize nothing is drawn in the middle"

xdotool key --window "$win" Escape
for _ in $(seq 1 200); do kill -0 $game 2>/dev/null || break; sleep 0.05; done
if kill -0 $game 2>/dev/null; then echo "FAIL: Escape did not end the game"; kill $game; fail=1; fi
wait $game
status=$?
check '[ "$status" -eq 0 ]' "game exit status $status"
check '[ ! -s stderr.txt ]' "stderr not empty: $(head -c 300 stderr.txt)"
exit $fail
EOF

HOME="$work/home" WORK="$work" BIN="$bin" timeout 300 bash "$src/tests/support/xvfb-run.sh" bash "$work/drive.sh"
status=$?
if [ "$status" -ne 0 ]; then
  echo "console:"; tr '\r' '\n' <"$work/console.txt" | tail -n 20
fi
exit $status
