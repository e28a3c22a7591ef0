#!/bin/sh
# Checks the VS Code extension folder $1 with node (check_vscode.js, on the sample $2) and
# node's syntax check of its client. Without node on the PATH the test is skipped (status 77).
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed (Debian package nodejs); the extension check needs it"
  exit 77
fi
node --check "$1/extension.js" || exit 1
exec node "$(dirname "$0")/check_vscode.js" "$1" "$2"
