#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every
# test headless; then runs the pure-logic tests again under AddressSanitizer and UBSan.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
# The tree keeps one format; a file that drifts fails here before anything builds.
(cd "$here" && { git ls-files -z '*.cpp' '*.h' 2>/dev/null ||
  find src tests bench tools fuzz -name '*.cpp' -print0 -o -name '*.h' -print0; } |
  xargs -0 clang-format --dry-run --Werror)
export QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=gstreamer
jobs="$(nproc)"

# Without debug information: linking a hundred test programs is most of the build, and a
# failing test is rebuilt with it by hand when a backtrace is needed.
bash "$here/scripts/build.sh" "$here/build-test" -DNORVANE_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
(cd "$here/build-test" && ctest --output-on-failure --parallel "$jobs")

bash "$here/scripts/build.sh" "$here/build-asan" -DNORVANE_WERROR=ON -DNORVANE_SANITIZE=ON \
  -DNORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1"
(cd "$here/build-asan" && ctest --output-on-failure --parallel "$jobs")
