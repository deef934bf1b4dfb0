-- Counts wrk's answers by HTTP status, so a run against a server with a short queue tells the
-- refused (503) apart from the served (200) instead of lumping them as "Non-2xx or 3xx".
-- Global, not local: thread:get() reads a thread's globals only.
counts = {}
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function response(status, headers, body)
  counts[status] = (counts[status] or 0) + 1
end

-- Each wrk thread has its own Lua state; done() reads every thread's table back.
function done(summary, latency, requests)
  local total = {}
  for _, thread in ipairs(threads) do
    local theirs = thread:get("counts") or {}
    for status, n in pairs(theirs) do
      total[status] = (total[status] or 0) + n
    end
  end
  local statuses = {}
  for status in pairs(total) do table.insert(statuses, status) end
  table.sort(statuses)
  for _, status in ipairs(statuses) do
    io.write(string.format("status %d: %d\n", status, total[status]))
  end
end
