#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Safe to run again: it only
# installs what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang-format git lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libqt6svg6
  qt6-multimedia-dev libqt6multimedia6 qt6-qpa-plugins
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-plugins-base
  pulseaudio gstreamer1.0-pulseaudio
  qcoro-qt6-dev nlohmann-json3-dev zlib1g-dev libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libturbojpeg0-dev libqrencode-dev
  libgl-dev libxkbcommon-dev fonts-dejavu-core
  xvfb xauth x11-utils imagemagick xdotool openbox
  ffmpeg unzip zip python3 zbar-tools libimage-exiftool-perl
  python3-cryptography curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come from elsewhere on a developer machine; only ask Debian for it when absent.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The app's font (OFL) comes from the npm registry package; only its TTF files are kept.
fontdir="$here/assets/fonts"
if ! ls "$fontdir"/AtkinsonHyperlegible*_400Regular.ttf >/dev/null 2>&1; then
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent @expo-google-fonts/atkinson-hyperlegible >/dev/null 2>&1 && tar xzf ./*.tgz)
  mkdir -p "$fontdir"
  find "$tmp/package" -name '*.ttf' -exec cp {} "$fontdir/" \;
  rm -rf "$tmp"
fi
