#!/usr/bin/env bash
# The layers of the build: a source of each layer is compiled with the include paths its target
# really has (from compile_commands.json), once including a header it may use and once a header of
# a layer above it or beside it, which must not be found.
set -u
build="${VTQ_BINARY_DIR:-build}"
commands="$build/compile_commands.json"
if [ ! -f "$commands" ]; then
  echo "skip: $commands is missing"
  exit 77
fi
exec python3 - "$commands" <<'EOF'
import json, os, shlex, subprocess, sys, tempfile

entries = json.load(open(sys.argv[1]))
source_dir = os.environ.get("VTQ_SOURCE_DIR", os.getcwd())

# (layer folder, header, may it be included)
CASES = [
    ("base", "base/ByteReader.h", True),
    ("base", "picture/picture.h", False),
    ("base", "audio/audio.h", False),
    ("base", "framework/valtorinque.h", False),
    ("extra", "base/System.h", True),
    ("extra", "framework/valtorinque.h", False),
    ("picture", "base/Chunks.h", True),
    ("picture", "audio/audio.h", False),
    ("picture", "framework/valtorinque.h", False),
    ("picture", "game/Quorvex.h", False),
    ("audio", "base/BitReader.h", True),
    ("audio", "picture/picture.h", False),
    ("audio", "framework/valtorinque.h", False),
    ("graphics", "framework/valtorinque.h", False),
    ("framework", "picture/picture.h", True),
    ("framework", "audio/audio.h", True),
    ("framework", "game/Quorvex.h", False),
    ("game", "framework/valtorinque_glfew.h", True),
]

def command_for(layer):
    """The compile command of one source of the layer, as a list of arguments."""
    prefix = os.path.join(source_dir, layer) + os.sep
    for e in entries:
        if e["file"].startswith(prefix):
            args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
            return args, e["directory"]
    return None, None

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for layer, header, allowed in CASES:
        args, directory = command_for(layer)
        if args is None:
            print(f"FAIL: no source of {layer}/ in the compile commands")
            failures += 1
            continue
        # Keep the compiler and its flags; drop the output and the source, check syntax only.
        kept, skip = [], False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if a.endswith((".cpp", ".cc", ".c")) or a in ("-MD", "-MMD"):
                continue
            kept.append(a)
        probe = os.path.join(tmp, f"probe_{layer}.cpp")
        with open(probe, "w") as f:
            f.write(f'#include "{header}"\n')
        result = subprocess.run([args[0], *kept, "-fsyntax-only", probe], cwd=directory,
                                capture_output=True, text=True)
        built = result.returncode == 0
        if built != allowed:
            failures += 1
            want = "build" if allowed else "fail to build"
            print(f"FAIL: {layer}/ including {header} should {want}")
            print(result.stderr[:400])
        elif not allowed and "No such file" not in result.stderr:
            failures += 1
            print(f"FAIL: {layer}/ including {header} failed for another reason:\n{result.stderr[:400]}")
passed = len(CASES) - failures
print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
EOF
