#!/usr/bin/env bash
# The rollout role against five demo suites on this machine (local connection): one that
# is updated, one whose preview has a "×" (left alone), one already at the release's
# version, one whose update fails on a script (put back) and one whose rehearsal (the play
# tagged rehearse, run first on it and on the first) predicts a failure (left alone, its
# rehearsal report collected); then the play again on the updated site, which must change
# nothing there.
#   rollout_test.sh BUILD_DIR        exit 77 (skipped) without ansible-playbook
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../../.." && pwd)
command -v ansible-playbook >/dev/null || { echo "SKIP: ansible-playbook is not installed"; exit 77; }
command -v isql-fb >/dev/null || { echo "SKIP: isql-fb is not installed"; exit 77; }
# The updates stop and start the Firebird service: root, or sudo without a password.
[ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null || { echo "SKIP: needs root or sudo -n for the service"; exit 77; }
. "$repo/scripts/firebird-server.sh"

root=$(mktemp -d /tmp/voriz-rollout.XXXXXX)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"     # the server (user firebird) opens the sites' databases
fail() { echo "FAIL: $*" >&2; exit 1; }
sql() { printf '%s\n' "$2" | isql-fb -q -user "$ISC_USER" -password "$ISC_PASSWORD" "127.0.0.1:$1"; }
version() { sql "$root/$1/db/tolvex.gdb" "SET HEADING OFF; SELECT SCRIPT_VER FROM TBL_SEIKYU_PASSWORD;" | tr -d ' \r' | grep -v '^$' || true; }

for s in site1 site2 site3 site4 site5; do
  bash "$repo/scripts/demo-suite.sh" "$root/$s" "$build" >/dev/null
done
# The release: the version list and scripts of the demo. Site 1 has none of them yet.
mkdir -p "$root/release/QUENMARK/UPD"
cp -a "$root/site1/QUENMARK/UPD/VERSION" "$root/site1/QUENMARK/UPD/SCRIPT" "$root/release/QUENMARK/UPD/"
rm -rf "$root/site1/QUENMARK/UPD/VERSION" "$root/site1/QUENMARK/UPD/SCRIPT" "$root/site5/QUENMARK/UPD/VERSION" "$root/site5/QUENMARK/UPD/SCRIPT"
# Site 2's version record is broken: its preview stops the run.
sql "$root/site2/db/tolvex.gdb" "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = ''; COMMIT;" >/dev/null
# Site 3 is at the release's version already.
sql "$root/site3/db/tolvex.gdb" "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015'; COMMIT;" >/dev/null

# Site 4 has the column that ML00013 adds: its update fails there and is put back.
sql "$root/site4/db/tolvex.gdb" "ALTER TABLE TBL_SYAIN ADD MAIL_ADDRESS VARCHAR(80); COMMIT;" >/dev/null

# Site 5 has a row of its own with the key that ML00014 inserts: only its rehearsal tells.
sql "$root/site5/db/tolvex.gdb" "INSERT INTO TBL_SIKYUKOJO_KOMOKU_TEIGI VALUES (6, 'OWN', 1); COMMIT;" >/dev/null

cat > "$root/inventory.ini" <<INI
[voriz_sites]
site1 voriz_suite=$root/site1
site2 voriz_suite=$root/site2
site3 voriz_suite=$root/site3
site4 voriz_suite=$root/site4
site5 voriz_suite=$root/site5

[voriz_sites:vars]
ansible_connection=local
ansible_python_interpreter=$(command -v python3)
INI
export ANSIBLE_LOCAL_TEMP="$root/.ansible-local" ANSIBLE_REMOTE_TEMP="$root/.ansible-remote"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
play() {
  ansible-playbook -i "$root/inventory.ini" "$repo/contrib/ansible/site.yml" \
    -e "voriz_release_dir=$root/release" -e "voriz_batch=$build/voriz-batch" \
    -e "voriz_results_dir=$root/results" -e voriz_serial=1 "$@"
}

# The rehearsal before the window: site 1 would succeed, site 5 would fail; neither changes.
set +e
play --tags rehearse --limit site1,site5 > "$root/play0.out" 2>&1; rc=$?
set -e
cat "$root/play0.out"
[ "$rc" -eq 2 ] || fail "the rehearsal play should end with a failed site (exit 2), ended $rc"
recap=$(sed -n '/PLAY RECAP/,$p' "$root/play0.out")
grep -Eq '^site1 .*failed=0' <<<"$recap" || fail "site1's rehearsal did not end well"
grep -Eq '^site5 .*failed=1' <<<"$recap" || fail "site5's rehearsal should predict a failure"
grep -q 'site5: the rehearsal predicts that the update fails (exit 1)' "$root/play0.out" || fail "site5's prediction is not in the play's output"
[ "$(version site1)" = ML00012 ] && [ "$(version site5)" = ML00012 ] || fail "a rehearsal changed a database"
[ ! -e "$root/site1/db/backup_qk" ] && [ ! -e "$root/site5/db/backup_qk" ] || fail "a rehearsal made a backup"

set +e
play > "$root/play1.out" 2>&1; rc=$?
set -e
cat "$root/play1.out"
[ "$rc" -eq 2 ] || fail "the play should end with failed sites (exit 2), ended $rc"
recap=$(sed -n '/PLAY RECAP/,$p' "$root/play1.out")
grep -Eq '^site1 .*failed=0' <<<"$recap" || fail "site1 did not end well"
grep -Eq '^site2 .*failed=1' <<<"$recap" || fail "site2 should have failed in its preview"
grep -Eq '^site3 .*changed=0 .*failed=0' <<<"$recap" || fail "site3 should have been left unchanged"
grep -Eq '^site4 .*failed=1' <<<"$recap" || fail "site4's update should have failed"
grep -Eq '^site5 .*failed=1' <<<"$recap" || fail "site5 should have been stopped by its rehearsal"
grep -q 'site5: the rehearsal predicts that the update fails:' "$root/play1.out" || fail "site5's reason is not in the play's output"
grep -q 'site2: the preview stopped the run' "$root/play1.out" || fail "site2's reason is not in the play's output"
grep -q 'site4: the update failed (exit 1)' "$root/play1.out" || fail "site4's failure is not in the play's output"

# Versions read back from each database.
[ "$(version site1)" = ML00015 ] || fail "site1 is at '$(version site1)', not ML00015"
[ -z "$(version site2)" ] || fail "site2 was changed: '$(version site2)'"
[ "$(version site3)" = ML00015 ] || fail "site3 is at '$(version site3)'"
[ "$(version site4)" = ML00012 ] || fail "site4 was not put back: '$(version site4)'"
[ "$(version site5)" = ML00012 ] || fail "site5 was updated: '$(version site5)'"
[ ! -e "$root/site2/db/backup_qk" ] && [ ! -e "$root/site3/db/backup_qk" ] && [ ! -e "$root/site5/db/backup_qk" ] ||
  fail "a site left alone has a backup"

# What was collected.
r=$root/results
python3 - "$r" <<'PY'
import json, sys, os
r = sys.argv[1]
def load(p): return json.load(open(os.path.join(r, p)))
rep = load("site1/voriz_report.json")
assert rep["exitStatus"] == 0 and rep["result"] == "succeeded", rep
assert [p["versionBefore"] for p in rep["products"]] == ["ML00012"], rep["products"]
assert [p["versionAfter"] for p in rep["products"]] == ["ML00015"], rep["products"]
assert [os.path.basename(s["path"]) for s in rep["scripts"]] == ["ML00013.sql", "ML00014.sql", "ML00015.sql"], rep["scripts"]
assert all(s["outcome"] == "applied" and len(s["sha256"]) == 64 for s in rep["scripts"]), rep["scripts"]
assert rep["backup"], rep
hist = [f for f in os.listdir(os.path.join(r, "site1")) if f.startswith("history-")]
assert len(hist) == 1 and load("site1/" + hist[0])["scripts"] == rep["scripts"], hist
assert os.path.getsize(os.path.join(r, "site1/voriz_azivaz.Log")) > 0
p2 = load("site2/plan.json")
assert p2["status"] == 1 and any(not c["ok"] for c in p2["checks"]), p2
assert not os.path.exists(os.path.join(r, "site2/voriz_report.json"))
p3 = load("site3/plan.json")
assert p3["status"] == 3, p3
assert not os.path.exists(os.path.join(r, "site3/voriz_report.json"))
rep4 = load("site4/voriz_report.json")
assert rep4["exitStatus"] == 1 and rep4["result"] != "succeeded", rep4
assert rep4["failure"] and "ML00013.sql" in rep4["failure"], rep4["failure"]
assert [s["outcome"] for s in rep4["scripts"]] == ["failed"], rep4["scripts"]
assert [p["versionAfter"] for p in rep4["products"]] == ["ML00012"], rep4["products"]
fields = {"started", "ended", "user", "pid", "database", "products", "scripts", "backup", "keptBackups", "earlierBackups",
          "result", "failure", "exitStatus"}
for rep in (load("site1/voriz_report.json"), rep4):
    assert set(rep) == fields, set(rep) ^ fields
reh1 = load("site1/voriz_rehearsal.json")
assert reh1["rehearsal"] and reh1["exitStatus"] == 0 and reh1["predictedExitStatus"] == 0, reh1
assert [s["outcome"] for s in reh1["scripts"]] == ["applied"] * 3, reh1["scripts"]
assert [s["sha256"] for s in reh1["scripts"]] == [s["sha256"] for s in load("site1/voriz_report.json")["scripts"]]
reh5 = load("site5/voriz_rehearsal.json")
assert reh5["exitStatus"] == 1 and reh5["predictedExitStatus"] == 1 and reh5["result"] == "failed", reh5
assert [s["outcome"] for s in reh5["scripts"]] == ["applied", "failed"], reh5["scripts"]
assert reh5["scripts"][1]["failedLine"] == 3 and "PRIMARY or UNIQUE KEY" in reh5["scripts"][1]["message"], reh5["scripts"]
assert reh5["downtime"]["total"] > 0, reh5
assert os.path.getsize(os.path.join(r, "site5/voriz_azivaz_rehearsal.Log")) > 0
assert not os.path.exists(os.path.join(r, "site5/voriz_report.json"))
print("collected results: ok")
PY

# Again on the updated site: the preview says nothing to do, nothing is changed.
play --limit site1 > "$root/play2.out" 2>&1 || { cat "$root/play2.out"; fail "the second play on site1 failed"; }
grep -Eq '^site1 .*changed=0 .*failed=0' "$root/play2.out" || { cat "$root/play2.out"; fail "the second play changed site1"; }
[ "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["status"])' "$r/site1/plan.json")" = 3 ] ||
  fail "site1's second preview is not 'nothing to do'"
[ "$(ls "$root/site1/UPD/voriz_history" | wc -l)" -eq 1 ] || fail "the second play ran the update again"
echo "rollout: ok"
