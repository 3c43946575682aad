#!/bin/bash
# The options each place names must agree: `kpap --help` and every
# `kpap help COMMAND` (their usage lines and their option lists), the bash
# completion's candidates after "-", and the manual page's synopsis lines
# (and its list of the leading options).
# Short and long forms of one option count as one where a help list pairs
# them ("-p, --port PORT").
set -u
kpap=$1/kpap
source "$2/doc/kpap.bash-completion"
manual=$2/doc/kpap.1.in
failures=0

# The option names in text, one a line, sorted and unique.
option_names() {
    grep -oE '(^|[][ |,"])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[][ |,"]//' | LC_ALL=C sort -u
}

# A help text's usage lines (the first paragraph).
usage_lines() { sed '/^$/q'; }
# A help text's option list: the names at the start of each "  -x, --long ARG  text" line.
list_lines() { grep -E '^  +-' | sed -E 's/^ +//; s/  .*//'; }
# The pairs "-p --port" a help text's option list makes, one a line.
alias_pairs() { list_lines | grep -oE '^-[A-Za-z], --[A-Za-z0-9-]+' | tr -d ','; }

# Names with each short form replaced by its long one.
normalized() {
    local pairs=$1 names
    names=$(cat)
    while read -r short long; do
        [ -n "$short" ] && names=$(printf '%s\n' "$names" | sed "s/^$short\$/$long/")
    done <<<"$pairs"
    printf '%s\n' "$names" | LC_ALL=C sort -u
}

completion_names() {
    COMP_WORDS=("$kpap" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kpap
    printf '%s\n' "${COMPREPLY[@]}" | option_names
}

# The roff source of lines, without font changes and escapes.
plain_roff() { sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/\\&//g; s/^\.[A-Z]+ //'; }
# The manual page's synopsis of COMMAND: the tag line of its entry.
manual_command() { sed -n '/^\.SH COMMANDS/,/^\.SH /p' "$manual" | grep -E "^\.B $1( |\$)" | head -n 1 | plain_roff; }
manual_synopsis() { sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$manual" | sed '1d;$d' | plain_roff; }
# The tag lines of the manual page's OPTIONS section.
manual_options() { sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manual" | grep -A1 -x '\.TP' | grep -v -x -e '\.TP' -e '--' | plain_roff; }

same() {
    local what=$1 want=$2 got=$3
    if [ "$want" != "$got" ]; then
        echo "FAIL: $what"
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

help_text=$("$kpap" --help)
pairs=$(alias_pairs <<<"$help_text")
listed=$(sed -n '/^Options:/,/^$/p' <<<"$help_text" | list_lines | option_names)
same "kpap --help: usage lines and option list" "$(normalized "$pairs" <<<"$listed")" \
    "$(usage_lines <<<"$help_text" | option_names | normalized "$pairs")"
same "kpap --help against the completion of 'kpap -'" "$listed" "$(completion_names -)"
same "kpap --help against the manual page's OPTIONS" "$listed" "$(manual_options | option_names)"
same "kpap --help against the manual page's synopsis" "$(normalized "$pairs" <<<"$listed")" \
    "$(manual_synopsis | option_names | normalized "$pairs")"

commands=$(sed -n '/^Commands/,/^[^ ]/p' <<<"$help_text" | grep -E '^  [a-z]' | awk '{print $1}')
same "the commands of kpap --help against the completion's" "$(LC_ALL=C sort <<<"$commands")" \
    "$(COMP_WORDS=("$kpap" ""); COMP_CWORD=1; COMPREPLY=(); _kpap; printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)"
for command in $commands; do
    text=$("$kpap" help "$command") || { echo "FAIL: kpap help $command"; failures=$((failures + 1)); continue; }
    pairs=$(alias_pairs <<<"$text")
    usage=$(usage_lines <<<"$text" | sed "s/^.*kpap $command//" | option_names)
    listed=$(list_lines <<<"$text" | option_names)
    same "kpap help $command: usage line and option list" "$(normalized "$pairs" <<<"$listed")" \
        "$(normalized "$pairs" <<<"$usage")"
    same "kpap help $command against the completion of 'kpap $command -'" "$listed" "$(completion_names "$command" -)"
    same "kpap help $command against the manual page's entry" "$usage" \
        "$(manual_command "$command" | option_names)"
done
[ $failures -eq 0 ] && echo "options: help, completion and manual page agree"
exit $((failures > 0))
