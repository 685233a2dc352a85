# Sourced by the vtq end-to-end scripts, after `set -u`:
#   source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" TOOL...
# Finds vtq (skips with status 77 when it is not built, or when one of the TOOLs is missing),
# moves into a scratch folder removed at exit, and counts failed checks in `fail`.
src=$(realpath "${VTQ_SOURCE_DIR:-.}")
build=$(realpath "${VTQ_BINARY_DIR:-build}")
vtq="$build/vtq"
if [ ! -x "$vtq" ]; then
  echo "skip: $vtq is not built"
  exit 77
fi
for tool in "$@"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skip: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }

# Whether `vtq show` can be driven here: a private X server, key presses and screenshots.
can_show() { command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null; }

# Shows PICTURE with `vtq show` under a private X server, takes a screenshot of its window into
# shown.png after a second, then presses Escape. Status 0 when vtq then exits by itself with 0;
# vtq's output goes to show.out and show.err.
show_screenshot() {
  cat >show.sh <<'EOF'
set -u
"$VTQ" show "$PICTURE" >show.out 2>show.err &
pid=$!
wid=""
for _ in $(seq 1 200); do
  wid=$(xdotool search --name "vtq show" 2>/dev/null | head -n1)
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 2; }
sleep 1
import -window "$wid" shown.png
xdotool key --window "$wid" Escape
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
if kill -0 $pid 2>/dev/null; then echo "still running after Escape"; kill $pid; exit 3; fi
wait $pid
EOF
  VTQ="$vtq" PICTURE="$1" bash "$src/tests/support/xvfb-run.sh" bash show.sh
}

# Records a failed check whose test is not a command string.
failed() { echo "FAIL: $*"; fail=1; }

# Writes DIR/.asoundrc making ALSA's `default` a file sink that stores the raw samples it is given
# in FILE: vtq run with HOME=DIR plays into it.
alsa_file_sink() {
  mkdir -p "$1"
  printf 'pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' "$2" >"$1/.asoundrc"
  unset XDG_CONFIG_HOME
}
