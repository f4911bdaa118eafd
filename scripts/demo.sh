#!/usr/bin/env bash
# demo.sh: sets up, builds into build/, makes the demo pictures (demo/) and
# runs glintbox-keys on them, in out/demo-run/ as its working folder (where
# its glintbox.pref goes, kept from one demo to the next, in the
# git-ignored out/ rather than beside the sources). With no display it runs the viewer on one picture under a
# private Xvfb, in a scratch working folder, saves the first frame as
# out/demo.png, quits it with Escape and says where the screenshot is.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

[[ -x scripts/setup.sh ]] && scripts/setup.sh

generator=()
[[ -f build/CMakeCache.txt ]] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target glintbox-keys glintbox-joy

/usr/bin/python3 scripts/make-demo-pictures.py demo

if [[ -n "${DISPLAY:-}" ]]; then
  echo "glintbox-keys on demo/ (full screen): arrows pan, Return/. next, , previous, Tab files, Space options, Esc quits"
  # the preferences are written to the working folder: out/, which git ignores
  mkdir -p out/demo-run
  cd out/demo-run
  exec "$root/build/glintbox-keys" "$root/demo"
fi

mkdir -p out
/usr/bin/python3 tests/e2e/snapshot.py build/glintbox-keys out/demo.png demo/lake.jpg >/dev/null
echo "no display: ran glintbox-keys demo/lake.jpg in Xvfb 320x240x16; first frame saved to $root/out/demo.png"
