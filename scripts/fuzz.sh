#!/usr/bin/env bash
# Builds the fuzz targets in fuzz/ with clang (libFuzzer, AddressSanitizer, UBSan) and runs
# each for a short budget, starting from the seed corpora in fuzz/corpus/. Run by hand;
# not part of the test command.
#
#   scripts/fuzz.sh [seconds per target (default 60)] [target ...]
#
# Targets: tale_file (ZIP layer, whole-file readers, play-time reader), tale_description,
# http_request (the servers' request heads), tale_links (pasted links), sealed_tale_file
# (opening sealed files), photo_clean (JPEG, PNG, WebP cleaning), video_clean (MP4/MOV),
# sound_clean (picked sounds: M4A, MP3, AAC, FLAC, Ogg, wave; and the recorder's sound check).
# New inputs found are kept in build-fuzz/corpus/<target>/; a crash leaves its input in
# build-fuzz/ and stops the script with the fuzzer's report.
set -euo pipefail

budget="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tale_file tale_description http_request tale_links sealed_tale_file photo_clean
  video_clean sound_clean)
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

# The compiler and the fuzzer runtime are only needed here, so they are installed here.
missing=()
for package in clang-14 libclang-rt-14-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y "${missing[@]}"; else sudo apt-get install -y "${missing[@]}"; fi
fi

CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "${FUZZ_JOBS:-3}" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${budget}s"
  (cd "$build" && "./fuzz_$target" -max_total_time="$budget" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "$root/fuzz/corpus/$target")
done
