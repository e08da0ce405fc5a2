#!/usr/bin/env bash
# The pictures of the editors in a Linux host window for the README: the window tests of the
# release build take them on a virtual X server (xvfb-run) from the X server's own pixels.
#   scripts/editor-screenshots.sh [output folder, default docs]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath "${1:-docs}")
cmake --preset release >/dev/null
cmake --build --preset release --target editor_x11_tests
ZT_SCREENSHOT_DIR="$out" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  build/release/tests/editor/editor_x11_tests \
  --gtest_filter='*AudioNeverWaitsForThePainting:*TheSendersEditorOpensAndTakesAClick'
ls -l "$out/editor-linux.png" "$out/send-editor-linux.png"
