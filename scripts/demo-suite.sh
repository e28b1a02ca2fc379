#!/usr/bin/env bash
# Lays out a demo suite for the unattended update, when it does not exist yet:
#   DEMO/conf/CONF.xml                      configuration (DBNAME = the demo database)
#   DEMO/QUENMARK/UPD/voriz_azivaz, voriz-batch   the program (copied from BUILD)
#   DEMO/QUENMARK/UPD/VERSION/QUENMARK.txt  version list (new version ML00015)
#   DEMO/QUENMARK/UPD/SCRIPT/QUENMARK/ML000nn.sql  numbered update scripts (Shift-JIS)
#   DEMO/UPD/差分Tolvexシリーズ.txt          script list, 移行テーブルリスト.txt, 画面表示内容.txt
#   DEMO/db/tolvex.gdb                      the suite database at version ML00012, made by
#                                           the program's own interpreter (voriz-isql)
# Usage: scripts/demo-suite.sh DEMO BUILD [--reset]
set -euo pipefail
demo=$1
build=$2
reset=${3:-}
repo="$(cd "$(dirname "$0")/.." && pwd)"
prog="$demo/QUENMARK/UPD"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"

sjis() { sed 's/$/\r/' | iconv -f UTF-8 -t CP932; }

if [ "$reset" = "--reset" ]; then
  # The folder itself stays (it may be one the user could not make again without sudo).
  [ -d "$demo" ] && find "$demo" -mindepth 1 -delete
fi
mkdir -p "$prog/VERSION" "$prog/SCRIPT/QUENMARK" "$demo/UPD" "$demo/conf" "$demo/db"
# The program itself (refreshed on every run).
cp -f "$build/voriz_azivaz" "$prog/"
[ -x "$build/voriz-batch" ] && cp -f "$build/voriz-batch" "$prog/"

if [ -f "$demo/db/tolvex.gdb" ] && [ -f "$demo/conf/CONF.xml" ]; then
  exit 0
fi

# The database folder: the server (group firebird) creates the backup beside the file.
$SUDO chgrp firebird "$demo/db" 2>/dev/null || true
chmod 2775 "$demo/db"

cat > "$demo/conf/CONF.xml" <<XML
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="DBNAME" fieldtype="string" WIDTH="255"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW DBNAME="$demo/db/tolvex.gdb"/></ROWDATA></DATAPACKET>
XML

printf '%s\n' 'Quenmark,/VERSION/QUENMARK.txt,/SCRIPT/QUENMARK/,TBL_SEIKYU_PASSWORD' | sjis > "$demo/UPD/差分Tolvexシリーズ.txt"
printf '%s\n' TBL_SEIKYU_PASSWORD TBL_JIGYOSYO TBL_SIKYUKOJO_KOMOKU_TEIGI TBL_SYAIN \
  TBL_SYAINKOMOKU_SITEI_LIST TBL_YUBIN TBL_GINKO TBL_SITEN | sjis > "$demo/UPD/移行テーブルリスト.txt"
sjis > "$demo/UPD/画面表示内容.txt" <<'TXT'
【Quenmark 差分アップデート ML00015（デモ）】
このアップデートでは次の変更を行います。
　・ML00013　社員マスタに「メールアドレス」項目を追加
　・ML00014　支給控除項目に「在宅勤務手当」「住民税」を追加
　・ML00015　帳票パターン「年末調整」を追加
「更新開始」を押すと、データベースをバックアップしてから更新します。
TXT

printf '%s\n' ML00015 ML00012.sql ML00013.sql ML00014.sql ML00015.sql | sjis > "$prog/VERSION/QUENMARK.txt"
sjis > "$prog/SCRIPT/QUENMARK/ML00000.sql" <<'SQL'
/* 基本スクリプト（TBL_SEIKYU_PASSWORD が無いときのみ実行） */
CREATE TABLE TBL_SEIKYU_PASSWORD (
  SEIKYU_ID   INTEGER NOT NULL PRIMARY KEY,
  PASSWORD    VARCHAR(20),
  SCRIPT_VER  VARCHAR(10)
);
INSERT INTO TBL_SEIKYU_PASSWORD VALUES (1, '', 'ML00000');
SQL
sjis > "$prog/SCRIPT/QUENMARK/ML00012.sql" <<'SQL'
/* ML00012: 既に適用済み（このデモでは実行されません） */
UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00012';
SQL
sjis > "$prog/SCRIPT/QUENMARK/ML00013.sql" <<'SQL'
/* ML00013: 社員マスタにメールアドレスを追加 */
SET AUTODDL ON;
ALTER TABLE TBL_SYAIN ADD MAIL_ADDRESS VARCHAR(80);
UPDATE TBL_SYAIN SET MAIL_ADDRESS = 'a0001@example.jp' WHERE SYAIN_NO = 'A0001';
UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';
COMMIT;
SQL
sjis > "$prog/SCRIPT/QUENMARK/ML00014.sql" <<'SQL'
/* ML00014: 支給控除項目の追加 */
INSERT INTO TBL_SIKYUKOJO_KOMOKU_TEIGI VALUES (5, '在宅勤務手当', 1);
INSERT INTO TBL_SIKYUKOJO_KOMOKU_TEIGI VALUES (6, '住民税', 2);
SET TERM ^ ;
CREATE PROCEDURE SP_KOMOKU_COUNT RETURNS (CNT INTEGER) AS
BEGIN
  SELECT COUNT(*) FROM TBL_SIKYUKOJO_KOMOKU_TEIGI INTO :CNT;
  SUSPEND;
END^
SET TERM ; ^
UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00014';
COMMIT;
SQL
sjis > "$prog/SCRIPT/QUENMARK/ML00015.sql" <<'SQL'
/* ML00015: 帳票パターン「年末調整」 */
INSERT INTO TBL_SYAINKOMOKU_SITEI_LIST VALUES (3, '年末調整');
SET GENERATOR GEN_SYAIN_LISTPATTERN_ID TO 3;
UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';
COMMIT;
SQL

# The suite database at ML00012, made by the interpreter.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Opening a file embedded needs the engine's lock folder, which only root and group
# firebird may use; anyone else has the server create the file (ISC_USER / ISC_PASSWORD
# from scripts/firebird-server.sh).
create="$demo/db/tolvex.gdb"
if [ "$(id -u)" -ne 0 ] && ! id -nG | tr ' ' '\n' | grep -qx firebird; then
  create="127.0.0.1:$create"
fi
{
  printf "CREATE DATABASE '%s' PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE;\r\n" "$create"
  cat "$repo/tests/fixtures/suite_schema.sql"
  printf "\r\nCOMMIT;\r\n"
} > "$tmp/create.sql"
rm -f "$demo/db/tolvex.gdb"
"$build/voriz-isql" "$tmp/create.sql" > "$tmp/isql.out" 2>&1 || { cat "$tmp/isql.out" >&2; exit 1; }
# The user keeps the file; the server (group firebird) reads and writes it.
$SUDO chown "$(id -u):firebird" "$demo/db/tolvex.gdb" 2>/dev/null || true
if ! chmod 664 "$demo/db/tolvex.gdb" 2>/dev/null; then
  echo "demo-suite: the server made $demo/db/tolvex.gdb (owner firebird); handing it to $(id -un) needs sudo or membership of group firebird" >&2
  exit 1
fi
echo "demo suite laid out in $demo"
