#!/bin/sh
# Runs kpap on this terminal; until the simulated pager exists, COM1 and COM2
# point at paths that do not exist, so no real serial device is ever opened.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
KPAP_COM1="$dir/COM1" KPAP_COM2="$dir/COM2" build/kpap
