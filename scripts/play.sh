#!/usr/bin/env bash
# Sets up, builds the optimised programs and plays the demo song in this terminal
# through the default audio device (or silently, with a notice, when there is none).
# Extra arguments go to vyxplay, e.g. scripts/play.sh /PATTERN or --video=window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/release/player/frame/vyxplay build/release/demo/demo.vyx "$@"
