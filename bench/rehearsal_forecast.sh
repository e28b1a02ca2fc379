#!/usr/bin/env bash
# How well a rehearsal foresees the real run: a demo suite whose release does real work
# (ML00014 fills a table of ROWS rows through a procedure, ML00015 updates and indexes them),
# rehearsed with voriz-batch --rehearse while the service runs, then updated for real; prints
# each script's seconds in both reports and their ratio. Stops and starts the Firebird service:
# run it where that is allowed (root, or a private server).
#   bench/rehearsal_forecast.sh BUILD_DIR [ROWS]
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${2:-300000}
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/firebird-server.sh"
root=$(mktemp -d /tmp/voriz-forecast.XXXXXX)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
demo=$root/demo
bash "$repo/scripts/demo-suite.sh" "$demo" "$build" >/dev/null
scripts=$demo/QUENMARK/UPD/SCRIPT/QUENMARK
printf '%s\r\n' "/* ML00014 */" \
  "CREATE TABLE TBL_BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(12,0));" \
  "SET TERM ^ ;" \
  "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < $rows) DO BEGIN INSERT INTO TBL_BENCH VALUES (:i, 'NAME ' || :i, :i * 10); i = i + 1; END END^" \
  "SET TERM ; ^" \
  "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00014';" "COMMIT;" > "$scripts/ML00014.sql"
printf '%s\r\n' "/* ML00015 */" \
  "UPDATE TBL_BENCH SET AMOUNT = AMOUNT * 2, NAME = NAME || ' X';" \
  "CREATE INDEX IX_BENCH_NAME ON TBL_BENCH (NAME);" \
  "DELETE FROM TBL_BENCH WHERE MOD(ID, 3) = 0;" \
  "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';" "COMMIT;" > "$scripts/ML00015.sql"
cd "$demo/UPD"
"$demo/QUENMARK/UPD/voriz-batch" --rehearse --json MLXXX_TOLVEX.GDB > "$root/rehearsal.json" 2>/dev/null || true
"$demo/QUENMARK/UPD/voriz-batch" --report "$root/run.json" MLXXX_TOLVEX.GDB >/dev/null 2>&1 || true
python3 - "$root/rehearsal.json" "$root/run.json" <<'PY'
import json, os, sys
reh, run = (json.load(open(p)) for p in sys.argv[1:3])
print(f"rehearsal: exit {reh['exitStatus']}, predicted {reh['predictedExitStatus']}; run: exit {run['exitStatus']}")
print(f"{'script':14} {'rows':>8} {'rehearsal s':>12} {'run s':>8} {'ratio':>6}")
for a, b in zip(reh["scripts"], run["scripts"]):
    ratio = a["seconds"] / b["seconds"] if b["seconds"] else float("nan")
    print(f"{os.path.basename(a['path']):14} {a['rows']:>8} {a['seconds']:>12.3f} {b['seconds']:>8.3f} {ratio:>6.2f}")
ts, tr = sum(s["seconds"] for s in reh["scripts"]), sum(s["seconds"] for s in run["scripts"])
print(f"{'all scripts':14} {'':>8} {ts:>12.3f} {tr:>8.3f} {ts / tr if tr else float('nan'):>6.2f}")
d = reh["downtime"]
print("predicted downtime: " + ", ".join(f"{k} {v:.1f}" for k, v in d.items()) + " s")
print(f"copy: {reh['copy']['bytes']} bytes in {reh['copy']['seconds']:.3f} s")
PY
