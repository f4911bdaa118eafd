#!/usr/bin/env bash
# screenshots.sh: regenerates the README's screenshots (docs/viewer.png,
# selector.png, grid.png, menu.png, about.png, no_card.png, reason.png) from the real
# glintbox-keys, run in a private 320x240x16 Xvfb on the demo pictures.
# Sets up, builds into build/ (or $BUILD_DIR) if needed and makes the demo
# pictures (demo/) first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}

[[ -x scripts/setup.sh ]] && scripts/setup.sh

generator=()
[[ -f $build/CMakeCache.txt ]] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target glintbox-keys

/usr/bin/python3 scripts/make-demo-pictures.py demo
/usr/bin/python3 tests/e2e/screenshots.py "$build/glintbox-keys" demo docs
