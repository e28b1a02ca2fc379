#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
# clang: the fuzz target (libFuzzer). qt6-translations-l10n: Qt's own Japanese texts (qtbase_ja.qm); libqt6svg6: the SVG icon;
# lintian: the package test. libssl-dev: SHA-256 through libcrypto (checksums of backups).
pkgs=(cmake g++ clang make pkg-config qt6-base-dev libssl-dev firebird-dev libfbclient2 firebird3.0-server
      firebird3.0-utils firebird3.0-examples
      fonts-ipafont-gothic libgtest-dev xvfb xauth qt6-translations-l10n libqt6svg6 ccache
      ansible-core lintian)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
