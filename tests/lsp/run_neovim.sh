#!/bin/sh
# Runs a headless Neovim against the morvane command given as $1: neovim_client.lua on one
# script; with $2 "editing", neovim_editing.lua on editing.mv; with $2 "workspace",
# neovim_workspace.lua on a copy of workspace/ (its rename edits buffers, and the fixture stays
# as it is whatever the editor does).
# Without nvim on the PATH the test is skipped (status 77), saying so.
if ! command -v nvim >/dev/null 2>&1; then
  echo "skipped: nvim is not installed (Debian package neovim); the editor client test needs it"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
case "$2" in
  workspace)
    copy=$(mktemp -d) || exit 1
    trap 'rm -rf "$copy"' EXIT
    cp "$here"/workspace/* "$copy"/ || exit 1
    MORVANE=$1 WORKSPACE=$copy nvim --headless -u NONE -i NONE -n -c "luafile $here/neovim_workspace.lua"
    exit $? ;;
  editing)
    MORVANE=$1 FIXTURE=$here/editing.mv exec nvim --headless -u NONE -i NONE -n \
      -c "luafile $here/neovim_editing.lua" ;;
  *)
    MORVANE=$1 FIXTURE=$here/unknown_name.mv exec nvim --headless -u NONE -i NONE -n \
      -c "luafile $here/neovim_client.lua" ;;
esac
