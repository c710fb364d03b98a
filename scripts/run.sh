#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build" -DNORVANE_TESTS=OFF -DNORVANE_BENCH=OFF
exec "$here/build/norvane_tales" "$@"
