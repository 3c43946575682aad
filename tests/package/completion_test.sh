#!/bin/bash
# The bash completion: commands, options, ports, and field names from the
# program's own list, which may be missing (then nothing is offered, silently).
set -u
source "$2/doc/kpap.bash-completion"
kpap=$1/kpap
failures=0

# complete WORD... : the candidates for the last word.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    if [[ ${COMP_WORDS[0]} == *kpap-pager-sim ]]; then _kpap_pager_sim; else _kpap; fi
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@" 2>&1)
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$*' completes to '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A kpap that lists its fields, and one that fails with noise on stderr.
printf '#!/bin/sh\n[ "$1" = --list-fields ] && printf "capcode_a\\ncapcode_b\\nuser_name\\n"\n' >"$work/kpap-fields"
printf '#!/bin/sh\necho "kpap: unknown option" >&2\nexit 2\n' >"$work/kpap-old"
chmod +x "$work/kpap-fields" "$work/kpap-old"

expect "batch diff esid help log read service set show status write" "$kpap" ""
expect "service set show status" "$kpap" s
expect "export import push" "$kpap" log ""
expect "--com1 --com2" "$kpap" --com
expect "--contact-timeout --json --log --no-log --output --port --service -o -p" "$kpap" read -
expect "--contact-timeout --json --log --no-log --output --port --service -o -p" "$kpap" --com1 /dev/ttyUSB9 read -
expect "off on" "$kpap" service ""
expect "COM1 COM2" "$kpap" read -p COM
expect "capcode_a= capcode_b=" "$work/kpap-fields" write plan.cfg --set cap
expect "user_name=" "$work/kpap-fields" set plan.cfg u
expect "" "$work/kpap-old" write plan.cfg --set cap
expect "capcode_a= capcode_b= capcode_c=" "$kpap" write plan.cfg --set cap
expect "operation service" "$1/kpap-pager-sim" --mode ""
expect "--verbose --version" "$1/kpap-pager-sim" --v
[ $failures -eq 0 ] && echo "completion: ok"
exit $((failures > 0))
