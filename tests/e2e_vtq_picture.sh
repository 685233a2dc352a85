#!/usr/bin/env bash
# vtq's picture commands end to end: info, decode checked against ImageMagick's reading of the
# written PAM/PPM, convert round trips between HAM8 and HAM6, error reporting, the board textures
# rebuilt byte for byte by make_textures, and `vtq show` under Xvfb compared with the decoded picture.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" convert compare identify
# Pixels that differ by more than the given fuzz between two pictures (ImageMagick's count).
differing() { compare -metric AE -fuzz "$3" "$1" "$2" null: 2>&1 | sed 's/ .*//'; }
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }

tex="$src/datas"

# --- info ---
"$vtq" info "$tex/Base.ham8" >info.txt 2>info.err
check '[ $? -eq 0 ]' "info exits 0"
check '[ "$(head -n1 info.txt)" = "format: HAM8" ]' "info starts with the format line: $(head -n1 info.txt)"
for line in "width: 256" "height: 256" "bits: 8" "buffer_width: 256" "buffer_height: 256" "compression: run-length"; do
  check 'grep -qx "$line" info.txt' "info has '$line'"
done
check '! grep -qv "^[a-z_]*: " info.txt' "every info line is key: value"
check '[ ! -s info.err ]' "info writes nothing on stderr"

# --- decode: our PAM and PPM as ImageMagick reads them ---
for name in Base Mine Seven; do
  "$vtq" decode "$tex/$name.ham8" "$name.pam" && "$vtq" decode "$tex/$name.ham8" "$name.ppm"
  check '[ $? -eq 0 ]' "decode $name"
  check '[ "$(identify -format "%w %h" "$name.pam")" = "256 256" ]' "ImageMagick reads $name.pam as 256x256"
  check '[ "$(identify -format "%w %h" "$name.ppm")" = "256 256" ]' "ImageMagick reads $name.ppm as 256x256"
  check '[ "$(differing "$name.pam" "$name.ppm" 0)" = "0" ]' "$name PAM and PPM hold the same colours"
  check '[ "$(convert "$name.pam" -alpha extract -format "%[fx:minima]" info:)" = "1" ]' "$name is opaque"
done
# The PPM's pixel bytes are the PAM's without alpha.
tail -c $((256 * 256 * 3)) Mine.ppm >mine_rgb.raw
tail -c $((256 * 256 * 4)) Mine.pam | convert -size 256x256 -depth 8 rgba:- -depth 8 rgb:mine_rgb_from_pam.raw
check 'cmp -s mine_rgb.raw mine_rgb_from_pam.raw' "PPM body equals the PAM body without alpha"
# Colours where the mine texture is known: red plate near the corner, black ball in the middle.
corner=$(convert Mine.pam -format "%[fx:int(255*p{24,128}.r)],%[fx:int(255*p{24,128}.g)],%[fx:int(255*p{24,128}.b)]" info:)
check '[ "$corner" = "220,60,52" ]' "mine plate colour at (24,128) is $corner"
centre=$(convert Mine.pam -format "%[fx:int(255*p{150,150}.r)]" info:)
check '[ "$centre" -lt 40 ]' "mine ball is dark at (150,150): $centre"

# --- convert: HAM8 -> HAM8 is lossless for files this encoder wrote, HAM6 keeps 4 bits ---
"$vtq" convert "$tex/Two.ham8" two8.ham8 && "$vtq" decode two8.ham8 two8.pam && "$vtq" decode "$tex/Two.ham8" two.pam
check '[ $? -eq 0 ]' "convert to stored HAM8"
check '[ "$(head -c 4 two8.ham8)" = "HAM8" ] && [ "$(od -An -tu1 -j9 -N1 two8.ham8 | tr -d " ")" = "0" ]' "stored HAM8 written"
check '[ "$(differing two.pam two8.pam 0)" = "0" ]' "HAM8 re-encoding of a decoded HAM8 picture is exact"
"$vtq" convert "$tex/Two.ham8" two6.ham6 && "$vtq" convert "$tex/Two.ham8" two6r.ham6 --rle
check '[ $? -eq 0 ]' "convert to HAM6"
check '[ "$(od -An -tu1 -j8 -N2 two6r.ham6 | tr -s " ")" = " 6 1" ]' "run-length HAM6 header"
check '[ "$(stat -c %s two6r.ham6)" -lt "$(stat -c %s two6.ham6)" ]' "run-length HAM6 is smaller"
"$vtq" decode two6.ham6 two6.pam && "$vtq" decode two6r.ham6 two6r.pam
check '[ "$(differing two6.pam two6r.pam 0)" = "0" ]' "stored and run-length HAM6 decode alike"
err=$(rmse two.pam two6.pam)
check 'awk "BEGIN { exit !($err < 0.08) }"' "HAM6 stays close to the HAM8 picture (RMSE $err)"
check 'awk "BEGIN { exit !($err > 0) }"' "HAM6 loses precision (RMSE $err)"
"$vtq" info two6r.ham6 >info6.txt
check 'grep -qx "format: HAM6" info6.txt && grep -qx "bits: 6" info6.txt' "info of a HAM6 file"

# --- errors: one line on stderr, status 1 ---
expect_error() {
  local what=$1
  shift
  "$@" >out.txt 2>err.txt
  local status=$?
  check '[ $status -eq 1 ]' "$what: status $status"
  check '[ "$(wc -l <err.txt)" -eq 1 ]' "$what: one line on stderr ($(cat err.txt))"
  check '[ ! -s out.txt ]' "$what: nothing on stdout"
}
printf 'GIF89a\001\000\001\000' >undecodable.gif
head -c 4000 /dev/urandom >noise.bin
printf 'HAM8\040\000\000\002\007\000' >badplanes.ham8
expect_error "missing file" "$vtq" info missing.ham8
expect_error "picture without a decoder" "$vtq" info undecodable.gif
expect_error "HAM with 7 planes" "$vtq" decode badplanes.ham8 x.pam
expect_error "decode to an unknown extension" "$vtq" decode "$tex/One.ham8" one.png
expect_error "convert to an unknown extension" "$vtq" convert "$tex/One.ham8" one.bmp
expect_error "convert with an unknown option" "$vtq" convert "$tex/One.ham8" one.ham8 --fast
expect_error "convert into a missing directory" "$vtq" convert "$tex/One.ham8" nodir/one.ham8
expect_error "decode into a missing directory" "$vtq" decode "$tex/One.ham8" nodir/one.pam
# An input that cannot be read is reported with its reason, by show as by info.
mkdir folder
for input in folder noise.bin/inside; do
  "$vtq" info "$input" 2>info-unreadable.err
  expect_error "show $input" "$vtq" show "$input"
  check 'grep -q "^vtq: $input: cannot be read (" err.txt' "show $input says why: $(cat err.txt)"
  check 'cmp -s err.txt info-unreadable.err' "show and info word $input alike: $(cat err.txt info-unreadable.err)"
done
check '[ ! -e one.png ] && [ ! -e one.bmp ] && [ ! -e one.ham8 ]' "failed commands write no file"
# A tracker module whose title starts "MM" looks like TIFF by its first bytes; its sound
# signature (at offset 1080) makes it the sound side's.
{ printf 'MM tracker song'; head -c 1065 /dev/zero; printf 'M.K.'; head -c 2000 /dev/zero; } >song.mod
"$vtq" info song.mod >out.txt 2>err.txt
check '! grep -q "TIFF" out.txt err.txt' "a module is not reported as a TIFF picture: $(cat out.txt err.txt)"

# --- the board textures are rebuilt byte for byte ---
if [ -x "$build/make_textures" ]; then
  mkdir rebuilt
  "$build/make_textures" rebuilt
  check '[ $? -eq 0 ]' "make_textures exits 0"
  for name in Base Mine Empty Question Flag One Two Three Four Five Six Seven Eight; do
    check 'cmp -s "$tex/$name.ham8" "rebuilt/$name.ham8"' "datas/$name.ham8 is what make_textures writes"
  done
else
  echo "note: make_textures not built, texture reproduction not checked"
fi

# --- show: the window displays the picture until Escape ---
if can_show; then
  show_screenshot "$tex/Mine.ham8"
  status=$?
  check '[ $status -eq 0 ]' "show exits 0 after Escape (status $status, $(cat show.err 2>/dev/null))"
  if [ -f shown.png ]; then
    check '[ "$(identify -format "%w %h" shown.png)" = "256 256" ]' "show window is the picture's size"
    # Texture filtering may soften single pixels at the shapes' edges; the rest is the picture.
    off=$(differing shown.png Mine.pam 6%)
    check '[ "$off" -lt 50 ]' "shown window matches the decoded picture ($off pixels differ)"
  else
    check 'false' "show produced a screenshot"
  fi
  # A picture that is not square, not symmetric and partly transparent, shown 1:1: the window
  # holds its pixels exactly, upright, with the window's black where alpha is 0.
  convert -size 300x200 gradient:red-blue \( -size 90x40 xc:'rgba(0,255,0,0)' \) -geometry +12+30 \
    -compose copy -composite -depth 8 asym.pam
  convert asym.pam -background black -alpha remove -depth 8 asym-expected.ppm
  rm -f shown.png
  show_screenshot "$work/asym.pam"
  check '[ $? -eq 0 ]' "show of a transparent picture exits 0 ($(cat show.err 2>/dev/null))"
  if [ -f shown.png ]; then
    check '[ "$(identify -format "%w %h" shown.png)" = "300 200" ]' "transparent picture's window is its size"
    off=$(differing shown.png asym-expected.ppm 0)
    check '[ "$off" = "0" ]' "shown transparent picture is exact, upright, black where clear ($off pixels differ)"
  else
    check 'false' "show of a transparent picture produced a screenshot"
  fi
else
  echo "note: Xvfb/xdotool/import missing, show not checked"
fi

exit $fail
