#!/bin/sh
# make bench: the real build/kpap on pseudo-terminals against the simulated
# pager, one table of figures beside their targets. Arguments go to the bench
# (--quick for 5-second idle figures, --spin, --trace FILE; see --help), as in
# make bench BENCH_ARGS=--quick.
# Never opens a real serial device: every line is a pseudo-terminal the bench
# creates, every other COM port a path that does not exist.
set -e
cd "$(dirname "$0")/.."
bench=build/bench/kpap-bench
if [ ! -x "$bench" ]; then
  echo "bench: $bench is missing; run 'make bench'" >&2
  exit 1
fi
exec "$bench" --pace --kpap build/kpap --client build/bench/minimal_client --sim build/kpap-pager-sim "$@"
