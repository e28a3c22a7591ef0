#!/bin/sh
# Runs vim_syntax.vim in Vim's silent Ex mode against the editors folder $1 and the sample $2.
# Without vim on the PATH the test is skipped (status 77), saying so.
if ! command -v vim >/dev/null 2>&1; then
  echo "skipped: vim is not installed (Debian package vim); the syntax file test needs it"
  exit 77
fi
EDITORS=$1 SAMPLE=$2 exec vim -u NONE -i NONE -N -es -c "source $(dirname "$0")/vim_syntax.vim"
