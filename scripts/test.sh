#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
# The development server set, as the tests expect; what a plain build installs talks to production.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREO_CONFIGURATION=DESA >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
