// Checks the VS Code extension folder without VS Code: every JSON file parses, package.json's
// paths exist and agree with the grammar, every pattern of the grammar and of the language
// configuration compiles, and the grammar, applied as the editor applies it (at each position
// the rule matching first wins, earlier rules on ties; a begin rule holds until its end), gives
// selected words of tests/editors/sample.mv their scopes. Run as: node check_vscode.js
// EXTENSION_FOLDER SAMPLE; exits 1 with the failures listed.
"use strict";

const fs = require("fs");
const path = require("path");

const [folder, sample] = process.argv.slice(2);
const failures = [];
const check = (holds, what) => { if (!holds) failures.push(what); };
const read = (file) => JSON.parse(fs.readFileSync(path.join(folder, file), "utf8"));

const pkg = read("package.json");
const language = pkg.contributes.languages[0];
const grammarEntry = pkg.contributes.grammars[0];
check(language.extensions.includes(".mv"), "the language claims .mv");
for (const file of [language.configuration, grammarEntry.path, pkg.main])
  check(fs.existsSync(path.join(folder, file)), `package.json names ${file}, which exists`);
check(pkg.dependencies["vscode-languageclient"] !== undefined, "the client library is a dependency");
const configuration = read(language.configuration);
const grammar = read(grammarEntry.path);
check(grammar.scopeName === grammarEntry.scopeName, "the grammar's scope is the one package.json names");

// Every pattern compiles.
const compile = (source, where) => {
  try { return new RegExp(source, "g"); } catch (e) { failures.push(`${where}: ${e.message}`); return null; }
};
const walk = (node, where) => {
  if (Array.isArray(node)) return node.forEach((n, i) => walk(n, `${where}[${i}]`));
  if (node === null || typeof node !== "object") return;
  for (const key of ["match", "begin", "end"])
    if (typeof node[key] === "string") compile(node[key], `${where}.${key}`);
  for (const [key, value] of Object.entries(node)) walk(value, `${where}.${key}`);
};
walk(grammar, "grammar");
compile(configuration.wordPattern, "wordPattern");
for (const [key, value] of Object.entries(configuration.indentationRules)) compile(value, `indentationRules.${key}`);
for (const [key, value] of Object.entries(configuration.folding.markers)) compile(value, `folding.markers.${key}`);

// The rules of a pattern list, includes resolved, in order.
const rules = (patterns) => patterns.flatMap((p) => {
  const rule = p.include ? grammar.repository[p.include.slice(1)] : p;
  return rule.match || rule.begin ? [rule] : rules(rule.patterns);
});

// Scopes by "line:text" for every capture, match and begin-end region of the sample.
const scopes = {};
const top = rules(grammar.patterns);
fs.readFileSync(sample, "utf8").split("\n").forEach((line, number) => {
  let at = 0;
  while (at < line.length) {
    let best = null;
    for (const rule of top) {
      const re = new RegExp(rule.match || rule.begin, "g");
      re.lastIndex = at;
      const m = re.exec(line);
      if (m && m[0].length > 0 && (best === null || m.index < best.m.index)) best = { rule, m };
    }
    if (best === null) break;
    const { rule, m } = best;
    let end = m.index + m[0].length;
    if (rule.begin) {
      const close = new RegExp(rule.end, "g");
      // Escapes inside the region are consumed before the end is looked for.
      const inner = rules(rule.patterns || []);
      let pos = end;
      for (;;) {
        close.lastIndex = pos;
        const c = close.exec(line);
        let escape = null;
        for (const r of inner) {
          const re = new RegExp(r.match, "g");
          re.lastIndex = pos;
          const e = re.exec(line);
          if (e && (escape === null || e.index < escape.m.index)) escape = { r, m: e };
        }
        if (escape && (!c || escape.m.index < c.index)) {
          scopes[`${number + 1}:${escape.m[0]}`] = escape.r.name;
          pos = escape.m.index + escape.m[0].length;
          continue;
        }
        end = c ? c.index + c[0].length : line.length;
        break;
      }
      scopes[`${number + 1}:${line.slice(m.index, end)}`] = rule.name;
    } else {
      if (rule.name) scopes[`${number + 1}:${m[0]}`] = rule.name;
      for (const [group, capture] of Object.entries(rule.captures || {}))
        if (m[group] !== undefined) scopes[`${number + 1}:${m[group]}`] = capture.name;
    }
    at = end;
  }
});

const expected = {
  "1:// colours": "comment.line.double-slash.morvane",
  "2:type": "keyword.other.morvane",
  "2:clock": "entity.name.type.morvane",
  "2:handle": "entity.other.inherited-class.morvane",
  "4:constant": "keyword.other.morvane",
  "4:integer": "storage.type.morvane",
  "4:$2A": "constant.numeric.hex.morvane",
  "5:1.5e3": "constant.numeric.float.morvane",
  "7:twice": "entity.name.function.morvane",
  "8:\"a\\\"b\"": "string.quoted.double.morvane",
  "8:\\\"": "constant.character.escape.morvane",
  "9:if": "keyword.control.morvane",
  "9:'abcd'": "constant.character.morvane",
  "9:and": "keyword.operator.logical.morvane",
  "9:true": "constant.language.morvane",
  "9:>": "keyword.operator.comparison.morvane",
  "10:twice": "entity.name.function.call.morvane",
  "12:2": "constant.numeric.integer.morvane",
  "12:*": "keyword.operator.arithmetic.morvane",
};
for (const [word, scope] of Object.entries(expected))
  check(scopes[word] === scope, `${word}: expected ${scope}, got ${scopes[word]}`);

if (failures.length > 0) {
  for (const f of failures) console.error("FAIL: " + f);
  process.exit(1);
}
console.log("vscode extension: all checks passed");
