// The client of the morvane extension: starts `morvane lsp` (the command from the setting
// morvane.server.path) for the .mv documents of the window and hands every feature the server
// announces to the editor through vscode-languageclient.
"use strict";

const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration("morvane").get("server.path", "morvane");
  const server = { command, args: ["lsp"], transport: TransportKind.stdio };
  client = new LanguageClient(
    "morvane",
    "morvane",
    { run: server, debug: server },
    {
      documentSelector: [{ scheme: "file", language: "morvane" }, { scheme: "untitled", language: "morvane" }],
      synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher("**/*.mv") },
    }
  );
  context.subscriptions.push({ dispose: () => client && client.stop() });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
