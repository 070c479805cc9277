#!/usr/bin/env bash
# Installs what is missing, builds the native benchmark of the NV12 converter (bench/) into build-bench/ and runs it.
#   bash scripts/bench.sh [benchmark arguments]   (default: 9 repetitions, their aggregates only)
# Debian's Google Benchmark is built as DEBUG and says so in a warning; that concerns the library, not the figures.
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
benchDir=${BENCH_DIR:-$BRIMLET_ROOT/build-bench}
. "$BRIMLET_ROOT/scripts/setup.sh"

brimlet_install_packages g++ cmake make libbenchmark-dev libyuv-dev
cmake -S "$BRIMLET_ROOT/bench" -B "$benchDir" >/dev/null
cmake --build "$benchDir" --parallel "$(nproc)" >/dev/null
[ $# -gt 0 ] || set -- --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
"$benchDir/nv12_bench" "$@"
