#!/bin/sh
# Colour only where a person reads the messages: on a terminal (a pseudo-terminal made by
# script(1), Debian's bsdutils), unless NO_COLOR is set to something or TERM is dumb, or when
# asked for with --color=always; never into a pipe or with --color=never.
# Usage: terminal_colour.sh MORVANE SOURCE_DIR
set -u
morvane=$1 source_dir=$2
cd "$source_dir" || exit 1
if ! command -v script >/dev/null 2>&1; then
    echo "SKIP: script(1) is needed to run the tool on a terminal"
    exit 77
fi
escape=$(printf '\033')
failed=0
expect() { # WANT(colour|plain) HOW ENVIRONMENT... -- ARGUMENTS
    want=$1 how=$2
    shift 2
    environment=
    while [ "$1" != -- ]; do environment="$environment $1"; shift; done
    shift
    command="$morvane check $* tests/tools/cases/bad-syntax.mv"
    if [ "$how" = terminal ]; then
        output=$(env TERM=xterm $environment script -qec "$command" /dev/null 2>&1)
    else
        output=$(env TERM=xterm $environment $command 2>&1 | cat)
    fi
    case $output in
    *"$escape["*) got=colour ;;
    *) got=plain ;;
    esac
    case $output in
    *bad-syntax.mv:3:9:*) ;;
    *) got="no message"; ;;
    esac
    if [ "$got" != "$want" ]; then
        echo "FAIL: $how,$environment $*: $got, not $want"
        failed=1
    fi
}
expect colour terminal --
expect plain terminal NO_COLOR=1 --
expect colour terminal NO_COLOR= --
expect plain terminal TERM=dumb --
expect plain terminal -- --color=never
expect colour terminal NO_COLOR=1 -- --color=always
expect plain pipe --
expect colour pipe -- --color=always
[ $failed -eq 0 ] && echo "ok: colour where it belongs"
exit $failed
