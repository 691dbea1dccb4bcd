#!/bin/sh
# The real program closed while its list cannot be written (nabri.json made
# read-only): the question about the failed write comes, is answered 仍然退出
# (Escape), and the program ends with status 0, having said once on standard
# error that the last changes could not be saved. Closing the window and the
# quit after it both write: the failure was printed twice.
#
#   failed_exit_write.sh NABRI_PROGRAM
set -eu

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(cd "$(dirname "$0")" && pwd)/x11-driver.sh"
[ -x "$program" ] || fail "no program at $program"

data=$scratch/data
file=$data/morrowfen/Nabri/data/nabri.json
mkdir -p "$(dirname "$file")"
cat >"$file" <<'JSON'
{
  "selected_theme": "Light",
  "timestamp": "+002026-01-01T08:00:00.000000000+08:00",
  "input_value": "",
  "filter": "All",
  "tasks": []
}
JSON
chmod 444 "$file"

launch "$data" "$scratch/run"
await_window "$pid" "$scratch/run" main
xdotool windowfocus --sync "$window"
# Typed before the list is in, a key changes nothing: type until the title
# carries the unsaved marker, which the failing saves then keep.
marked() { case $(title_of "$window") in 'Nabri待办清单*'*) return 0 ;; *) return 1 ;; esac; }
for _ in $(seq 30); do
    xdotool type --delay 100 "x"
    for _ in $(seq 10); do marked && break; sleep 0.1; done
    marked && break
done
marked || fail "no unsaved marker in the title after typing: '$(title_of "$window")'"

close_window "$window"
await_window "$pid" "$scratch/run" question
dismiss "$window"
ended "$pid" "$scratch/run"

grep -c 'the last changes could not be saved' "$scratch/run.err" >"$scratch/count" || true
[ "$(cat "$scratch/count")" = 1 ] || fail "the failed last write was reported $(cat "$scratch/count") times: $(cat "$scratch/run.err")"
grep -qxF 'the last changes could not be saved: 文件为只读' "$scratch/run.err" ||
    fail "standard error: $(cat "$scratch/run.err")"
note "all checks passed"
