-- Neovim (0.7 or later) set-up for morvane scripts: the filetype, and `morvane lsp` started
-- once per session and attached to every .mv buffer. Source it from init.lua
-- (`dofile("/path/to/editors/nvim/morvane.lua")`), or copy it there; the Vim syntax file in
-- editors/vim colours the buffers before the server's semantic tokens do (Neovim 0.9 and later
-- use them by themselves).
local morvane_client

local function attach(buffer)
  if not morvane_client or vim.lsp.client_is_stopped(morvane_client) then
    morvane_client = vim.lsp.start_client({
      name = "morvane",
      cmd = { "morvane", "lsp" },
      root_dir = vim.fn.getcwd(),
    })
  end
  vim.lsp.buf_attach_client(buffer, morvane_client)
  -- Completion with <C-x><C-o>, a declaration with gd, hover with K, signature help with <C-k>
  -- in insert mode.
  vim.bo[buffer].omnifunc = "v:lua.vim.lsp.omnifunc"
  local map = function(mode, keys, action)
    vim.keymap.set(mode, keys, action, { buffer = buffer })
  end
  map("n", "gd", vim.lsp.buf.definition)
  map("n", "K", vim.lsp.buf.hover)
  map("i", "<C-k>", vim.lsp.buf.signature_help)
end

vim.api.nvim_create_autocmd({ "BufNewFile", "BufRead" }, {
  pattern = "*.mv",
  callback = function(args)
    vim.bo[args.buf].filetype = "morvane"
    attach(args.buf)
  end,
})
