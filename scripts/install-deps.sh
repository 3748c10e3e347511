#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the demo run and the
# benchmarks' baselines (ssconvert, of gnumeric) need.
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
  fonts-noto-cjk xvfb xauth x11-utils locales \
  tinyproxy microsocks dante-server iputils-ping libsqlite3-dev \
  gnumeric

# The programs speak Chinese to the C library too when the machine has the locale;
# Debian generates only what /etc/locale.gen names.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  if grep -q '^# *zh_CN\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^zh_CN\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
