#!/usr/bin/env bash
# Usage: bash scripts/bench.sh [benchmark arguments]
# Installs what is missing, builds the native benchmark of the NV12 converter (bench/) and runs it: the converter
# against libyuv's ARGBToNV12 and a plain copy. Without arguments: 9 repetitions, their aggregates only.
# Arguments go to Google Benchmark, e.g. --benchmark_min_time=0.2 --benchmark_filter=1920x1080 (Debian 12's version
# takes the minimum time in plain seconds, without a unit). Its library is a DEBUG build and says so in a
# warning; that concerns the library, not the figures of the converter, which is built optimised.
# Environment:
#   BENCH_DIR                    the build folder (default: build-bench), built without being emptied; only a folder
#                                that is missing, empty or a build folder that this command made for bench/; any
#                                other is refused and left as it is
#                                (a relative path counts from the calling folder)
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: every core)
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$BRIMLET_ROOT/scripts/setup.sh"
packages="g++ cmake make libbenchmark-dev libyuv-dev"
brimlet_help "$packages" "$@"
benchDir=$(brimlet_full_path "${BENCH_DIR:-$BRIMLET_ROOT/build-bench}")
brimlet_check_build_dir "built into" "$benchDir" BENCH_DIR "$BRIMLET_ROOT/build-bench" "$BRIMLET_ROOT/bench"

brimlet_hold_build_dir "$benchDir" BENCH_DIR
brimlet_install_packages $packages
brimlet_configure "$BRIMLET_ROOT/bench" "$benchDir"
cmake --build "$benchDir" >/dev/null
[ $# -gt 0 ] || set -- --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
"$benchDir/nv12_bench" "$@"
