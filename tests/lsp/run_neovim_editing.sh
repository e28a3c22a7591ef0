#!/bin/sh
# Runs neovim_editing.lua in a headless Neovim against the morvane command given as $1.
# Without nvim on the PATH the test is skipped (status 77), saying so.
if ! command -v nvim >/dev/null 2>&1; then
  echo "skipped: nvim is not installed (Debian package neovim); the editor client test needs it"
  exit 77
fi
here=$(dirname "$0")
MORVANE=$1 FIXTURE=$here/editing.mv exec nvim --headless -u NONE -i NONE -n \
  -c "luafile $here/neovim_editing.lua"
