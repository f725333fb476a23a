#!/bin/bash
# Installs what is needed, builds the server, creates the demo database (embedded engine, no
# Firebird server needed) with a Conf.ini beside the executable when none is there yet, and starts
# the server on it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target ServidorComandaKZ
tools/demo-db.sh --conf build/src
# Without a display the console runs under Qt's offscreen platform and its log goes to stderr.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
cd build/src
exec ./ServidorComandaKZ "$@"
