#!/bin/bash
# Installs what is needed, builds, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# One printing test sends a job through the CUPS scheduler to its PDF printer.
if [ "$(id -u)" -eq 0 ] && ! LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
  /usr/sbin/cupsd || true
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
# Once more under the locale Brazilian servers run: numbers must not follow the C library's locale.
LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
