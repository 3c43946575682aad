#!/bin/sh
# The manual pages pass mandoc's lint at warning level and render with man-db without a warning.
set -eu
status=0
for page in "$1"/*.1; do
  mandoc -Tlint -W warning "$page" || status=1
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; status=1; }
done
[ $status -eq 0 ] && echo "manual pages: ok"
exit $status
