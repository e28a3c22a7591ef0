-- Drives the editing features of `morvane lsp` with Neovim's own client, headless: types a call
-- into a function's body (Neovim sends the edits as ranges), asks for completion inside the
-- call's parentheses and turns the answer into Vim's completion items as the client does, asks
-- for signature help and renders it as the client does, then checks the folding ranges against
-- the buffer's lines and the semantic tokens against the buffer's text, after characters of two
-- and four bytes. Run as: nvim --headless -u NONE -i NONE -n -c "luafile neovim_editing.lua"
-- with MORVANE (the command) and FIXTURE (tests/lsp/editing.mv) in the environment.

local harness = dofile(vim.fn.fnamemodify(debug.getinfo(1, "S").source:sub(2), ":h") .. "/neovim_harness.lua")
local check = harness.check

local function main()
  local morvane = assert(os.getenv("MORVANE"), "MORVANE is not set")
  local fixture = assert(os.getenv("FIXTURE"), "FIXTURE is not set")

  vim.cmd("edit " .. vim.fn.fnameescape(fixture))
  local buffer = vim.api.nvim_get_current_buf()
  local client_id, exit_code = harness.start(morvane, vim.fn.fnamemodify(fixture, ":h"))
  vim.lsp.buf_attach_client(buffer, client_id)
  local client = vim.lsp.get_client_by_id(client_id)
  check(vim.wait(5000, function() return client.initialized end, 10), "the client is initialized")
  local caps = client.resolved_capabilities
  check(caps.completion and caps.signature_help, "completion and signature help are announced")
  check(vim.tbl_contains(caps.signature_help_trigger_characters, "("), "signature help is triggered by (")

  local function ask(method, params)
    params.textDocument = { uri = vim.uri_from_bufnr(buffer) }
    local answers = vim.lsp.buf_request_sync(buffer, method, params, 5000) or {}
    local answer = answers[client_id]
    check(answer and not answer.err, method .. " is answered, got " .. vim.inspect(answer))
    return answer and answer.result
  end
  local function line_of(text)
    for i, line in ipairs(vim.api.nvim_buf_get_lines(buffer, 0, -1, true)) do
      if line:find(text, 1, true) then return i - 1, line end
    end
  end

  -- Type a call after the loop, a line at a time as an editor changes the buffer.
  local after_loop = line_of("endloop") + 1
  vim.api.nvim_buf_set_lines(buffer, after_loop, after_loop, true, { "    call scale(value, " })
  local typed = vim.api.nvim_buf_get_lines(buffer, after_loop, after_loop + 1, true)[1]
  local at_end = { line = after_loop, character = #typed }
  local list = ask("textDocument/completion", { position = at_end })
  local items = vim.lsp.util.text_document_completion_list_to_complete_items(list, "")
  local kinds = {}
  for _, item in ipairs(items) do kinds[item.word] = item.kind end
  check(kinds.value == "Variable" and kinds.label == "Variable", "the local and the parameter are offered as variables, got "
    .. vim.inspect(kinds))
  check(kinds.limit == "Constant" and kinds.total == "Variable", "the globals are offered")
  check(kinds.scale == "Function" and kinds.report == "Function", "the functions are offered")
  check(kinds.n == nil and kinds.factor == nil, "another function's parameters are not offered")
  check(kinds["local"] == nil, "no statement keyword inside a call")

  -- The client narrows the list to the name being typed.
  vim.api.nvim_buf_set_text(buffer, after_loop, #typed, after_loop, #typed, { "va" })
  list = ask("textDocument/completion", { position = { line = after_loop, character = #typed + 2 } })
  local words = {}
  for _, item in ipairs(vim.lsp.util.text_document_completion_list_to_complete_items(list, "va")) do
    words[#words + 1] = item.word
  end
  check(vim.deep_equal(words, { "value" }), "typing 'va' leaves 'value', got " .. vim.inspect(words))

  -- Signature help names the second parameter, as the client highlights it.
  local help = ask("textDocument/signatureHelp", { position = at_end })
  check(help and help.activeParameter == 1, "the second parameter is active, got " .. vim.inspect(help))
  local lines, active = vim.lsp.util.convert_signature_help_to_markdown_lines(help, "morvane")
  local shown = lines and table.concat(lines, "\n") or ""
  check(shown:find("scale(integer n, real factor) returns real", 1, true) ~= nil, "the signature is shown, got " .. shown)
  local signature_line = ""
  for _, l in ipairs(lines or {}) do
    if l:find("scale(", 1, true) then signature_line = l end
  end
  check(active and signature_line:sub(active[1] + 1, active[2]) == "real factor",
    "the highlighted parameter is 'real factor', got " .. vim.inspect(active))
  vim.api.nvim_buf_set_lines(buffer, after_loop, after_loop + 1, true, {})

  -- Folding: each range starts on an opening line and ends before its closing line.
  local ranges = ask("textDocument/foldingRange", {}) or {}
  local folded = {}
  for _, r in ipairs(ranges) do
    local first = vim.api.nvim_buf_get_lines(buffer, r.startLine, r.startLine + 1, true)[1]
    local after = vim.api.nvim_buf_get_lines(buffer, r.endLine + 1, r.endLine + 2, true)[1]
    folded[#folded + 1] = vim.trim(first):match("^%a+") .. ".." .. vim.trim(after):match("^%a+")
  end
  check(vim.deep_equal(folded, { "globals..endglobals", "function..endfunction", "function..endfunction",
    "loop..endloop", "if..else", "else..endif" }), "folding ranges, got " .. vim.inspect(folded))

  -- Semantic tokens, decoded with the legend and placed with the client's own UTF-16 indexing.
  local legend = caps.semantic_tokens_provider and caps.semantic_tokens_provider.legend
    or client.server_capabilities.semanticTokensProvider.legend
  local data = (ask("textDocument/semanticTokens/full", {}) or {}).data or {}
  local found = {}
  local line, start = 0, 0
  for i = 1, #data, 5 do
    if data[i] > 0 then start = 0 end
    line, start = line + data[i], start + data[i + 1]
    local text = vim.api.nvim_buf_get_lines(buffer, line, line + 1, true)[1]
    local first = vim.str_byteindex(text, start, true)
    local last = vim.str_byteindex(text, start + data[i + 2], true)
    local mods = {}
    for bit, name in ipairs(legend.tokenModifiers) do
      if math.floor(data[i + 4] / 2 ^ (bit - 1)) % 2 == 1 then mods[#mods + 1] = name end
    end
    local entry = legend.tokenTypes[data[i + 3] + 1] .. (#mods > 0 and (" " .. table.concat(mods, ",")) or "")
    found[line .. ":" .. text:sub(first + 1, last)] = entry
  end
  local set_line = line_of('set label = "')
  check(found[set_line .. ":label"] == "parameter", "the parameter after é and 😀 is one, got "
    .. vim.inspect(found[set_line .. ":label"]))
  check(found[set_line .. ':"é😀"'] == "string", "the string of two and four bytes is one token")
  check(found["0:// A script for the editing features: a call with characters of several bytes before it."] == "comment",
    "the comment line is a comment")
  local total_line = line_of("set total = total")
  check(found[total_line .. ":total"] == "variable global", "a global is a variable with the global modifier, got "
    .. vim.inspect(found[total_line .. ":total"]))
  check(found[line_of("local real value") .. ":value"] == "variable declaration,local", "a local's declaration")
  check(found[line_of("function scale") .. ":scale"] == "function declaration", "a function's declaration")

  harness.stop(client_id, exit_code)
end

harness.run("neovim editing", main)
