#!/usr/bin/env bash
# Times one verified backup of a workshop-sized workspace (200 MB database,
# 2,000 photos of 100 KB) beside copying the same folder with cp -r, flushing
# the copy to the disk with sync -f (a backup flushes every file it writes)
# and hashing every copied file with sha256sum, paired run by run.
#   bench/backup-vs-copy.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build="${1:-build}"
work="${2:-$(mktemp -d)}"
tool="$build/bench/bench_backup_workspace"
if [[ ! -f "$work/workspace/kestrulan.db" ]]; then
  "$tool" prepare "$work/workspace"
fi
farm-bench -n 5 --timeout 900 \
  --vs "sh -c 'rm -rf $work/copy && cp -r $work/workspace $work/copy && sync -f $work/copy && find $work/copy -type f -exec sha256sum {} + >/dev/null'" \
  -- "$tool" backup "$work/workspace" "$work/backups"
