#!/bin/sh
# What morvane check prints, read by the editors' own parsers: Vim's quickfix list with a
# GCC-style errorformat, and Emacs' compilation mode with its built-in rules. Each must find
# every message and note of clients/errors.mv at the file, line and column that
# clients/errors.expected lists (the caret lines and source lines are no entries). Skipped for
# an editor that is not installed (Debian: vim-nox, emacs-nox).
# Usage: editors.sh MORVANE SOURCE_DIR SCRATCH_DIR
set -u
morvane=$1 source_dir=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
cd "$source_dir" || exit 1
expected=tests/tools/clients/errors.expected

"$morvane" check --color=never tests/tools/clients/errors.mv > "$scratch/messages" 2>&1
status=$?
if [ $status -ne 1 ]; then
    echo "FAIL: check ended with status $status, not 1"
    exit 1
fi

failed=0 ran=0
compare() { # EDITOR FOUND
    if diff -u "$expected" "$2"; then
        echo "ok: $1 finds $(wc -l < "$2") entries where they are"
    else
        echo "FAIL: $1 reads the messages differently (above)"
        failed=1
    fi
}

if command -v vim >/dev/null 2>&1; then
    ran=1
    vim -es -N -u NONE -i NONE \
        -c 'set errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ %tote:\ %m,%-G%.%#' \
        -c "cgetfile $scratch/messages" \
        -c 'call writefile(map(filter(getqflist(), "v:val.valid"), "bufname(v:val.bufnr) . \":\" . v:val.lnum . \":\" . v:val.col"), "'"$scratch"'/vim")' \
        -c 'qa!'
    compare vim "$scratch/vim"
else
    echo "vim is not installed: its quickfix list is not tried"
fi

if command -v emacs >/dev/null 2>&1; then
    ran=1
    emacs --batch -Q -l tests/tools/clients/compilation_entries.el "$scratch/messages" "$scratch/emacs"
    compare emacs "$scratch/emacs"
else
    echo "emacs is not installed: its compilation mode is not tried"
fi

if [ $ran -eq 0 ]; then
    echo "SKIP: neither vim nor emacs is installed"
    exit 77
fi
exit $failed
