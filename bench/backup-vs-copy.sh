#!/usr/bin/env bash
# Times one verified backup of a workshop-sized workspace (200 MB database,
# 2,000 photos of 100 KB) beside copying the same folder with cp -r, flushing
# the copy to the disk with sync -f (a backup flushes every file it writes)
# and hashing every copied file with sha256sum, paired run by run: each run
# times the backup and then the copy, and prints both with their ratio.
#   bench/backup-vs-copy.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build="${1:-build}"
work="${2:-$(mktemp -d)}"
runs="${3:-5}"
tool="$build/bench/bench_backup_workspace"
if [[ ! -f "$work/workspace/kestrulan.db" ]]; then
  "$tool" prepare "$work/workspace"
fi

backup() {
  rm -rf "$work/backups"
  "$tool" backup "$work/workspace" "$work/backups" >/dev/null
}
copy() {
  rm -rf "$work/copy"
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

ratios=()
for ((i = 1; i <= runs; i++)); do
  read -r bw bc < <(timed backup)
  read -r cw cc < <(timed copy)
  ratio="$(awk -v a="$bw" -v b="$cw" 'BEGIN { printf "%.3f", a / b }')"
  ratios+=("$ratio")
  echo "run $i: backup ${bw} s (CPU ${bc} s), copy+sync+sha256sum ${cw} s (CPU ${cc} s), wall ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{ r[NR] = $1 } END { printf "median wall ratio backup/copy: %s (%d runs)\n", r[int((NR + 1) / 2)], NR }'
