#!/usr/bin/env bash
# vtq on animated GIFs end to end: info lists the frames, decode --frame N writes each frame as
# ImageMagick's -coalesce composes it, and `vtq show` under Xvfb plays an animation at its own
# delays, looping as the file says.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" convert compare identify gifbuild
differing() { compare -metric AE "$1" "$2" null: 2>&1 | sed 's/ .*//'; }

# --- an animation: offsets, a transparent frame, each disposal method, three plays ---
convert -loop 3 -delay 7 -dispose None -size 24x16 xc:'#204080' \
  -dispose Background -delay 12 \( -size 10x6 xc:red -repage +3+2 \) \
  -dispose Previous \( -size 8x8 gradient:yellow-green -repage +14+7 \) \
  -dispose None \( -size 24x16 xc:none -fill white -draw 'rectangle 5,5 12,9' -repage +0+0 \) \
  anim.gif

# --- info ---
"$vtq" info anim.gif >info.txt 2>info.err
check '[ $? -eq 0 ]' "info exits 0"
for line in "format: GIF" "width: 24" "height: 16" "frames: 4" "loop: 2 (plays 3 times)" \
  "frame: 0 at 0,0 size 24x16 delay 70ms disposal keep opaque" \
  "frame: 1 at 3,2 size 10x6 delay 120ms disposal background opaque local_palette 2"; do
  check 'grep -qx "$line" info.txt' "info has '$line': $(cat info.txt)"
done
check 'grep -q "^frame: 2 at 14,7 size 8x8 delay 120ms disposal previous " info.txt' "info lists frame 2"
check 'grep -q "^frame: 3 at 0,0 size 24x16 delay 120ms disposal keep transparent " info.txt' "info lists frame 3"
check '! grep -qv "^[a-z_]*: " info.txt' "every info line is key: value"
check '[ ! -s info.err ]' "info writes nothing on stderr"

# --- decode --frame N: each frame as ImageMagick coalesces it ---
convert anim.gif -coalesce +adjoin ref%d.pam
for n in 0 1 2 3; do
  "$vtq" decode --frame "$n" anim.gif "f$n.pam"
  check '[ $? -eq 0 ]' "decode --frame $n"
  # Transparent pixels may carry any colour: compare the alpha, then the colours over black.
  convert "f$n.pam" -alpha extract "fa$n.pgm" && convert "ref$n.pam" -alpha extract "ra$n.pgm"
  check '[ "$(differing "fa$n.pgm" "ra$n.pgm")" = "0" ]' "frame $n has ImageMagick's transparency"
  convert "f$n.pam" -background black -alpha remove "fc$n.ppm" && convert "ref$n.pam" -background black -alpha remove "rc$n.ppm"
  check '[ "$(differing "fc$n.ppm" "rc$n.ppm")" = "0" ]' "frame $n has ImageMagick's colours"
done
# The frame option may also follow the file names; without it the first frame is written.
"$vtq" decode anim.gif last.pam --frame 3 && "$vtq" decode anim.gif first.pam
check 'cmp -s last.pam f3.pam && cmp -s first.pam f0.pam' "decode FILE OUT --frame N, and frame 0 by default"
"$vtq" decode --frame 4 anim.gif none.pam >out.txt 2>err.txt
status=$?
check '[ $status -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && [ ! -e none.pam ]' "a frame past the end is refused: $(cat err.txt)"
check 'grep -q "has no frame 4 (frames 0 to 3)" err.txt' "the refusal names the frames: $(cat err.txt)"
"$vtq" decode --frame two anim.gif none.pam 2>err.txt
status=$?
check '[ $status -eq 1 ] && [ ! -e none.pam ]' "a frame that is no number is refused: $(cat err.txt)"

# --- show: the frames follow each other at the file's pace ---
# Red then blue: looping forever (0), playing once (no looping extension), and a red frame that
# lasts ten minutes.
gif2() {  # NAME LOOPLINE RED_DELAY BLUE_DELAY
  printf '%s\n' 'screen width 8' 'screen height 8' 'screen colors 2' 'screen map' 'rgb 255 0 0 is r' 'rgb 0 0 255 is b' \
    'end' "$2" 'graphics control' "delay $3" 'end' 'image' 'image bits 8 by 8' \
    rrrrrrrr rrrrrrrr rrrrrrrr rrrrrrrr rrrrrrrr rrrrrrrr rrrrrrrr rrrrrrrr \
    'graphics control' "delay $4" 'end' 'image' 'image bits 8 by 8' \
    bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb | gifbuild >"$1"
}
gif2 forever.gif 'netscape loop 0' 30 30
gif2 once.gif '' 20 20
gif2 slow.gif 'netscape loop 0' 60000 2
"$vtq" info once.gif | grep -qx "loop: none (plays once)"
check '[ $? -eq 0 ]' "a file without a looping extension plays once"

if can_show; then
  cat >show.sh <<'EOF'
set -u
# Starts `vtq show` on $1, then prints the centre colour (red or blue) of $2 screenshots taken
# one after another once the picture shows, and ends the program with Escape.
"$VTQ" show "$1" >show.out 2>show.err &
pid=$!
wid=""
for _ in $(seq 1 200); do
  wid=$(xdotool search --name "vtq show" 2>/dev/null | head -n1)
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 2; }
shots=0
for _ in $(seq 1 400); do
  [ "$shots" -lt "$2" ] || break
  import -window "$wid" shot.png 2>/dev/null || continue
  colour=$(convert shot.png -format '%[fx:p{64,64}.r>0.5?1:0] %[fx:p{64,64}.b>0.5?1:0]' info: |
    sed -e 's/^1 0$/red/' -e 's/^0 1$/blue/')
  case $colour in red | blue) echo "$colour"; shots=$((shots + 1)) ;; esac
  sleep 0.1
done
xdotool key --window "$wid" Escape
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
if kill -0 $pid 2>/dev/null; then echo "still running after Escape"; kill $pid; exit 3; fi
wait $pid
EOF
  run_show() { VTQ="$vtq" bash "$src/tests/support/xvfb-run.sh" bash show.sh "$1" "$2" >"$3" 2>&1; }
  # Looping: blue follows red and red comes back after blue.
  run_show forever.gif 40 forever.txt
  status=$?
  check '[ $status -eq 0 ]' "show forever.gif exits after Escape: $(tail -n 3 forever.txt)"
  check 'tr "\n" " " <forever.txt | grep -q "red .*blue .*red .*blue"' "a looping animation alternates: $(tr '\n' ' ' <forever.txt)"
  # Played once: once blue is shown, it stays.
  run_show once.gif 30 once.txt
  status=$?
  check '[ $status -eq 0 ]' "show once.gif exits after Escape: $(tail -n 3 once.txt)"
  check 'grep -q blue once.txt' "the second frame is shown: $(tr '\n' ' ' <once.txt)"
  check '! sed -n "/blue/,\$p" once.txt | grep -q red' "a single play ends on its last frame: $(tr '\n' ' ' <once.txt)"
  # A frame of ten minutes stays for the seconds the screenshots take.
  run_show slow.gif 10 slow.txt
  status=$?
  check '[ $status -eq 0 ]' "show slow.gif exits after Escape: $(tail -n 3 slow.txt)"
  check '[ "$(grep -c red slow.txt)" -eq 10 ]' "a long first frame is not cut short: $(tr '\n' ' ' <slow.txt)"
else
  echo "note: Xvfb/xdotool/import missing, show not checked"
fi

exit $fail
