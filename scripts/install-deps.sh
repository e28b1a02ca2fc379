#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
# clang: the fuzz target (libFuzzer). qt6-translations-l10n: Qt's own Japanese texts (qtbase_ja.qm); libqt6svg6: the SVG icon;
# lintian: the package test. libssl-dev: SHA-256 through libcrypto (checksums of backups).
# qt6-l10n-tools: lrelease, which builds the program's Japanese translation.
# locales, libc-l10n: the Japanese locale (below) and the C library's Japanese error texts.
pkgs=(cmake g++ clang make pkg-config qt6-base-dev libssl-dev firebird-dev libfbclient2 firebird3.0-server
      firebird3.0-utils firebird3.0-examples
      fonts-ipafont-gothic libgtest-dev xvfb xauth qt6-translations-l10n libqt6svg6 ccache
      ansible-core lintian qt6-l10n-tools locales libc-l10n)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# The Japanese locale: the system's own error texts (no such file, permission denied, ...)
# come in Japanese where it is there.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
