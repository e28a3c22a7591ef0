-- Drives `morvane lsp` with Neovim's own client, headless, on a workspace of two scripts that its
-- workspace file lists in compile order (tests/lsp/workspace, copied to WORKSPACE): the main
-- script's diagnostic arrives where it stands, a hover says in which script a function is
-- declared, going to its definition opens the other script there, and renaming it edits both
-- scripts, after which the workspace compiles as before and mending the error clears it.
-- Run as: nvim --headless -u NONE -i NONE -n -c "luafile neovim_workspace.lua"
-- with MORVANE (the command) and WORKSPACE (a copy of the fixture folder) in the environment.

local harness = dofile(vim.fn.fnamemodify(debug.getinfo(1, "S").source:sub(2), ":h") .. "/neovim_harness.lua")
local check = harness.check

local function main()
  local morvane = assert(os.getenv("MORVANE"), "MORVANE is not set")
  local root = assert(os.getenv("WORKSPACE"), "WORKSPACE is not set")
  local main_path = root .. "/main.mv"
  local lib_path = root .. "/lib.mv"

  local client, exit_code = harness.start(morvane, root)
  -- Every script the editor opens, by hand or for a jump or an edit, is attached.
  vim.api.nvim_create_autocmd({ "BufReadPost", "BufNewFile" }, {
    pattern = "*.mv",
    callback = function(args) vim.lsp.buf_attach_client(args.buf, client) end,
  })

  vim.cmd("edit " .. vim.fn.fnameescape(main_path))
  local main_buffer = vim.api.nvim_get_current_buf()

  -- The only message is about the main script's unknown name, after characters of two, three
  -- and four bytes; Neovim turns the server's UTF-16 characters back into byte columns.
  local arrived = vim.wait(5000, function() return #vim.diagnostic.get(main_buffer) > 0 end, 10)
  check(arrived, "diagnostics arrive for the main script")
  local line2 = vim.api.nvim_buf_get_lines(main_buffer, 1, 2, true)[1]
  local nope_col = line2:find("nope", 1, true) - 1
  for _, d in ipairs(vim.diagnostic.get(main_buffer)) do
    check(d.lnum == 1 and d.col == nope_col and d.end_lnum == 1 and d.end_col == nope_col + 4,
      "the diagnostic covers 'nope' on line 2 at byte " .. nope_col .. ", got "
        .. d.lnum .. ":" .. d.col .. "-" .. tostring(d.end_lnum) .. ":" .. tostring(d.end_col))
    check(d.message == "failed to find symbol nope", "message, got '" .. tostring(d.message) .. "'")
    check(d.code == "undefined-name", "code, got " .. tostring(d.code))
  end
  -- scale is declared in lib.mv, which compiles first: no message about it.
  for _, d in ipairs(vim.diagnostic.get(nil)) do
    check(not d.message:find("scale", 1, true), "no message about scale, got '" .. d.message .. "'")
  end

  -- Hover the call of scale on line 3.
  local line3 = vim.api.nvim_buf_get_lines(main_buffer, 2, 3, true)[1]
  local scale_col = line3:find("scale", 1, true) - 1
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(main_buffer) },
    position = { line = 2, character = scale_col + 2 },
  }
  local answers = vim.lsp.buf_request_sync(main_buffer, "textDocument/hover", params, 5000) or {}
  local hover = answers[client] and answers[client].result
  check(hover and hover.contents.value
    == "```morvane\nfunction scale takes integer n, integer by returns integer\n```\nfunction, declared in lib.mv on line 2",
    "hover names the other script, got " .. vim.inspect(hover))

  -- Go to the definition as a user does: the editor opens lib.mv at the function's name.
  vim.api.nvim_win_set_cursor(0, { 3, scale_col + 2 })
  vim.lsp.buf.definition()
  local jumped = vim.wait(5000, function() return vim.api.nvim_buf_get_name(0) == lib_path end, 10)
  check(jumped, "the definition opens lib.mv, now in " .. vim.api.nvim_buf_get_name(0))
  local lib_buffer = vim.api.nvim_get_current_buf()
  local cursor = vim.api.nvim_win_get_cursor(0)
  check(cursor[1] == 2 and cursor[2] == 9, "the cursor is on scale's name at 2:9, got "
    .. cursor[1] .. ":" .. cursor[2])
  -- Wait until the server has the opened script too, so that the rename covers its buffer.
  check(vim.wait(5000, function() return vim.lsp.buf_is_attached(lib_buffer, client) end, 10),
    "lib.mv is attached")

  -- Rename scale from its use in main.mv: both scripts are edited, in their buffers.
  vim.api.nvim_set_current_buf(main_buffer)
  local line4 = vim.api.nvim_buf_get_lines(main_buffer, 3, 4, true)[1]
  vim.api.nvim_win_set_cursor(0, { 4, (line4:find("scale", 1, true)) })
  vim.lsp.buf.rename("resize")
  local renamed = vim.wait(5000, function()
    local lib_text = table.concat(vim.api.nvim_buf_get_lines(lib_buffer, 0, -1, true), "\n")
    return lib_text:find("function resize takes", 1, true) ~= nil
  end, 10)
  check(renamed, "the rename reaches lib.mv")
  check(vim.api.nvim_buf_get_lines(lib_buffer, 1, 2, true)[1]
    == "function resize takes integer n, integer by returns integer", "lib.mv's declaration is renamed")
  local main_lines = vim.api.nvim_buf_get_lines(main_buffer, 0, -1, true)
  check(main_lines[3] == "    local integer base = resize(2, 3)", "main.mv's first call, got " .. main_lines[3])
  check(main_lines[4] == "    return resize(base, 2)", "main.mv's second call, got " .. main_lines[4])
  local unchanged = table.concat(vim.api.nvim_buf_get_lines(lib_buffer, 0, -1, true), "\n")
  check(not unchanged:find("scale", 1, true) and not table.concat(main_lines, "\n"):find("scale", 1, true),
    "no scale is left")

  -- Mend the unknown name: with both scripts renamed, the main script has no message left.
  vim.api.nvim_buf_set_text(main_buffer, 1, nope_col, 1, nope_col + 4, { '"x"' })
  local cleared = vim.wait(5000, function()
    return #vim.diagnostic.get(main_buffer) == 0 and #vim.diagnostic.get(lib_buffer) == 0
  end, 10)
  check(cleared, "no message is left once the name is mended, got " .. vim.inspect(vim.diagnostic.get(nil)))

  harness.stop(client, exit_code)
end

harness.run("neovim workspace client", main)
