#!/usr/bin/env bash
# Brings translations/voriz_azivaz_ja.ts up to date with the texts marked for translation in
# the window sources and the message catalogue (Qt's lupdate, Debian: qt6-l10n-tools). New
# texts get their Japanese text from the table of translations/fill_ja.py, which names every
# text that has none yet (and then fails).
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
"$lupdate" -silent -locations none -no-obsolete -source-language en -target-language ja_JP -I . \
  ui app/windows console/windows tablecopy/windows inspector/windows common/message_catalogue.cpp \
  -ts translations/voriz_azivaz_ja.ts
python3 translations/fill_ja.py
