#!/bin/sh
# The JSON and SARIF forms of morvane check, read by their own validators: the JSON against
# tools/diagnostics.schema.json with ajv-cli, the SARIF log with the SARIF multitool, which
# reports schema violations and rule breaches as results of level "error". The validators are
# npm packages installed under build/ (scripts/test.sh installs them); without node and npm the
# test is skipped.
# Usage: machine_formats.sh MORVANE SOURCE_DIR NPM_DIR SCRATCH_DIR
set -u
morvane=$1 source_dir=$2 npm_dir=$3 scratch=$4

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "SKIP: node and npm are needed to run ajv-cli and the SARIF multitool"
    exit 77
fi
ajv=$npm_dir/node_modules/.bin/ajv
multitool=$npm_dir/node_modules/.bin/sarif-multitool
for tool in "$ajv" "$multitool"; do
    if [ ! -x "$tool" ]; then
        echo "FAIL: $tool is missing; install it with:"
        echo "  npm install --prefix $npm_dir ajv-cli@5 @microsoft/sarif-multitool@5"
        exit 1
    fi
done

rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
cd "$source_dir" || exit 1
failed=0
# A run with no messages, one per message kind, and one over two files; then one per warning,
# with every warning on, some of them errors.
set -- "tests/tools/cases/strings.mv" tests/tools/cases/kinds/*.mv \
    "tests/tools/cases/library.mv tests/tools/cases/bad-uses-library.mv"
for fixture in tests/tools/cases/warnings/*.mv; do
    set -- "$@" "-Wall -Werror=unused-local $fixture"
done
n=0
for scripts in "$@"; do
    n=$((n + 1))
    for format in json sarif; do
        # shellcheck disable=SC2086 # a case may name two scripts
        "$morvane" check --format=$format $scripts > "$scratch/$n.$format" 2> "$scratch/$n.$format.err"
        status=$?
        if [ $status -gt 1 ] || [ -s "$scratch/$n.$format.err" ]; then
            echo "FAIL: check --format=$format $scripts: status $status"; cat "$scratch/$n.$format.err"
            failed=1
        fi
    done
done

# One run of each validator over every document: they take seconds to start.
if ! "$ajv" validate --spec=draft7 -s tools/diagnostics.schema.json -d "$scratch/*.json" > "$scratch/ajv" 2>&1; then
    echo "FAIL: the JSON does not match its schema:"; cat "$scratch/ajv"
    failed=1
fi
if ! "$multitool" validate "$scratch"/*.sarif -o "$scratch/validation.log" --log ForceOverwrite \
    > "$scratch/multitool" 2>&1; then
    echo "FAIL: the SARIF multitool could not validate the logs:"; cat "$scratch/multitool"
    exit 1
fi
# The multitool's own log: every result of level "error" is a fault of ours. A log without
# its run would mean it read nothing.
if ! node -e '
    const log = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    if (!log.runs || log.runs.length !== 1) { console.log("no validation run"); process.exit(1); }
    const errors = (log.runs[0].results || []).filter(r => r.level === "error");
    for (const r of errors)
        console.log(r.locations[0].physicalLocation.artifactLocation.uri, r.ruleId, JSON.stringify(r.message.arguments));
    process.exit(errors.length === 0 ? 0 : 1);' "$scratch/validation.log"; then
    echo "FAIL: a SARIF log breaks the format (above)"
    failed=1
fi
[ $failed -eq 0 ] && echo "ok: $n runs, JSON and SARIF valid"
exit $failed
