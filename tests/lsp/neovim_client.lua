-- Drives `morvane lsp` with Neovim's own client, headless: opens a script with an unknown name
-- after characters of two and four bytes (one and two UTF-16 units), checks the diagnostic that
-- arrives, mends the script with edits that Neovim sends as ranges, breaks it on another line,
-- asks for a definition and a hover, and ends the session. Run as: nvim --headless -u NONE -i NONE -n -c "luafile neovim_client.lua"
-- with MORVANE (the command) and FIXTURE (tests/lsp/unknown_name.mv) in the environment.

local harness = dofile(vim.fn.fnamemodify(debug.getinfo(1, "S").source:sub(2), ":h") .. "/neovim_harness.lua")
local check = harness.check

local function main()
  local morvane = assert(os.getenv("MORVANE"), "MORVANE is not set")
  local fixture = assert(os.getenv("FIXTURE"), "FIXTURE is not set")

  vim.cmd("edit " .. vim.fn.fnameescape(fixture))
  local buffer = vim.api.nvim_get_current_buf()
  local client, exit_code = harness.start(morvane, vim.fn.fnamemodify(fixture, ":h"))
  vim.lsp.buf_attach_client(buffer, client)

  local function diagnostics_after(what)
    local arrived = vim.wait(5000, function() return #vim.diagnostic.get(buffer) > 0 end, 10)
    check(arrived, "diagnostics arrive " .. what)
    return vim.diagnostic.get(buffer)
  end

  -- Neovim turns the server's UTF-16 characters back into byte columns, so a byte column in the
  -- buffer means the server counted the characters before it right.
  local line2 = vim.api.nvim_buf_get_lines(buffer, 1, 2, true)[1]
  local name_col = line2:find("nope", 1, true) - 1
  local found = diagnostics_after("for the opened script")
  check(#found >= 1, "at least one diagnostic for the unknown name")
  for _, d in ipairs(found) do
    check(d.lnum == 1, "the unknown name is on line 2 (lnum 1), got " .. tostring(d.lnum))
    check(d.col == name_col, "it starts at byte " .. name_col .. ", got " .. tostring(d.col))
    check(d.end_lnum == 1 and d.end_col == name_col + 4, "it ends after 'nope', got "
      .. tostring(d.end_lnum) .. ":" .. tostring(d.end_col))
    check(d.message == "failed to find symbol nope", "message, got '" .. tostring(d.message) .. "'")
    check(d.severity == vim.diagnostic.severity.ERROR, "severity error")
    check(d.code == "undefined-name", "code, got " .. tostring(d.code))
    check(d.source == "morvane", "source, got " .. tostring(d.source))
  end

  -- Mend the name with an edit inside the line: the diagnostics clear.
  vim.api.nvim_buf_set_text(buffer, 1, name_col, 1, name_col + 4, { "name" })
  local cleared = vim.wait(5000, function() return #vim.diagnostic.get(buffer) == 0 end, 10)
  check(cleared, "the diagnostics clear once the name is mended")

  -- Break line 3, after a three-byte character: the new error is found where it stands.
  vim.api.nvim_buf_set_lines(buffer, 2, 3, true, { '    return s + "€" + missing' })
  local at = vim.api.nvim_buf_get_lines(buffer, 2, 3, true)[1]:find("missing", 1, true) - 1
  found = diagnostics_after("after the second edit")
  check(#found >= 1 and found[1].lnum == 2 and found[1].col == at,
    "the new error is on line 3 at byte " .. at .. ", got "
      .. (found[1] and (found[1].lnum .. ":" .. found[1].col) or "none"))
  check(found[1] and found[1].message == "failed to find symbol missing", "message of the second error")

  -- Lines added above move the error down.
  vim.api.nvim_buf_set_lines(buffer, 0, 0, true, { "// a comment", "" })
  local moved = vim.wait(5000, function()
    local now = vim.diagnostic.get(buffer)
    return #now > 0 and now[1].lnum == 4
  end, 10)
  check(moved, "the error moves down with the lines added above it")

  -- Go to the definition of the parameter named after the non-ASCII characters, and hover it.
  local uses = vim.api.nvim_buf_get_lines(buffer, 3, 4, true)[1]
  local use_byte = uses:find("+ name", 1, true) + 1
  local _, use_character = vim.str_utfindex(uses, use_byte)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buffer) },
    position = { line = 3, character = use_character },
  }
  local answers = vim.lsp.buf_request_sync(buffer, "textDocument/definition", params, 5000) or {}
  local location = answers[client] and answers[client].result
  local header = vim.api.nvim_buf_get_lines(buffer, 2, 3, true)[1]
  local declared = header:find(" name ", 1, true)
  check(location and location.uri == params.textDocument.uri, "the definition is in the same script")
  check(location and location.range.start.line == 2 and location.range.start.character == declared
    and location.range["end"].character == declared + 4,
    "the definition is the parameter on line 3 at " .. declared .. ", got " .. vim.inspect(location))
  answers = vim.lsp.buf_request_sync(buffer, "textDocument/hover", params, 5000) or {}
  local hover = answers[client] and answers[client].result
  check(hover and hover.contents.value == "```morvane\nstring name\n```\nparameter of greet, declared on line 3",
    "hover, got " .. vim.inspect(hover))

  harness.stop(client, exit_code)
end

harness.run("neovim client", main)
