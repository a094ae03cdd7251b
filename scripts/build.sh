#!/usr/bin/env bash
# Configures and builds into build/. BUILD_TYPE picks the configuration (Release by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build_type="${BUILD_TYPE:-Release}"
jobs="${JOBS:-$(nproc)}"
launcher=()
# A compiler cache makes rebuilds of a second checkout or after a branch switch cheap; optional.
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
