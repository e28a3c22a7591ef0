-- What the Neovim sessions of tests/lsp share: counting failed checks, starting `morvane lsp`
-- with Neovim's own client, stopping it (it must exit with status 0 after the shutdown the
-- client sends), and ending Neovim with the verdict. Loaded by each session script with dofile.

local harness = { failures = 0 }

-- Counts a failed check and says which; returns the condition, so a check can guard what
-- depends on it.
function harness.check(condition, what)
  if not condition then
    harness.failures = harness.failures + 1
    io.stderr:write("FAIL: " .. what .. "\n")
  end
  return condition
end

-- Starts the server of the command `morvane` for the workspace folder `root`. Returns the
-- client's id and a function that gives the server's exit status once it has exited.
function harness.start(morvane, root)
  local exit_code
  local client = vim.lsp.start_client({
    name = "morvane",
    cmd = { morvane, "lsp" },
    root_dir = root,
    on_exit = function(code) exit_code = code end,
  })
  harness.check(client ~= nil, "the client starts")
  return client, function() return exit_code end
end

-- Stops the client, which asks the server to shut down and exit.
function harness.stop(client, exit_code)
  vim.lsp.stop_client(client)
  harness.check(vim.wait(5000, function() return exit_code() ~= nil end, 10), "the server exits")
  harness.check(exit_code() == 0, "the server exits with status 0 after shutdown, got " .. tostring(exit_code()))
end

-- Runs `main`, counting an error it raises as a failure, and ends Neovim: status 1 after any
-- failure, else 0 after saying that the session named `name` passed.
function harness.run(name, main)
  local ok, fault = pcall(main)
  if not ok then
    harness.failures = harness.failures + 1
    io.stderr:write("FAIL: " .. tostring(fault) .. "\n")
  end
  if harness.failures > 0 then
    os.exit(1)
  end
  io.stdout:write(name .. ": all checks passed\n")
  os.exit(0)
end

return harness
