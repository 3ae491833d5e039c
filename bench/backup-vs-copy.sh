#!/usr/bin/env bash
# Times one verified backup of a workshop-sized workspace (200 MB database,
# 2,000 photos of 100 KB) beside copying the same folder with cp -r, flushing
# the copy to the disk with sync -f (a backup flushes every file it writes)
# and hashing every copied file with sha256sum, paired run by run: each run
# times the backup and then the copy, and prints both with their throughput
# (megabytes of the workspace folder per second) and the backup's share of
# the copy's throughput (the goal: at least 0.8). The backup's time includes
# opening the workspace, with the quick check the program makes on opening.
#   bench/backup-vs-copy.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build="${1:-build}"
work="${2:-$(mktemp -d)}"
runs="${3:-5}"
tool="$build/bench/bench_backup_workspace"
if [[ ! -f "$work/workspace/kestrulan.db" ]]; then
  "$tool" prepare "$work/workspace"
fi

# The previous run's output is removed, and the removal flushed, before the
# timer starts.
backup() {
  "$tool" backup "$work/workspace" "$work/backups" >/dev/null
}
copy() {
  cp -r "$work/workspace" "$work/copy"
  sync -f "$work/copy"
  find "$work/copy" -type f -exec sha256sum {} + >/dev/null
}

# Wall and CPU seconds of one call, as "wall cpu".
timed() {
  local TIMEFORMAT='%R %U %S' out
  out="$({ time "$@" >/dev/null 2>&1; } 2>&1)"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$out"
}

megabytes="$(du -sb "$work/workspace" | awk '{ printf "%.1f", $1 / 1e6 }')"
throughput() { awk -v mb="$megabytes" -v s="$1" 'BEGIN { printf "%.1f", mb / s }'; }

ratios=()
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/backups" "$work/copy" && sync
  read -r bw bc < <(timed backup)
  rm -rf "$work/backups" "$work/copy" && sync
  read -r cw cc < <(timed copy)
  ratio="$(awk -v a="$bw" -v b="$cw" 'BEGIN { printf "%.3f", b / a }')"
  ratios+=("$ratio")
  echo "run $i: backup ${bw} s (CPU ${bc} s, $(throughput "$bw") MB/s)," \
    "copy+sync+sha256sum ${cw} s (CPU ${cc} s, $(throughput "$cw") MB/s), throughput ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk -v mb="$megabytes" '{ r[NR] = $1 } END {
    printf "median throughput ratio backup/copy: %s (%d runs, %s MB), goal at least 0.8\n",
      r[int((NR + 1) / 2)], NR, mb }'
