#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo run need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev \
  qt6-image-formats-plugins qt6-qpa-plugins \
  libcurl4-openssl-dev libzip-dev libfreexl-dev libsodium-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev \
  libnova-dev liblunar-date-dev libgsf-1-dev libicu-dev libsimpleini-dev \
  libjpeg-dev libpcre2-dev zlib1g-dev libsqlite3-dev \
  qt6-translations-l10n adwaita-icon-theme \
  qt6-multimedia-dev libopencore-amrnb-dev \
  fonts-noto-cjk xvfb xauth x11-utils \
  tinyproxy microsocks dante-server iputils-ping libsqlite3-dev
