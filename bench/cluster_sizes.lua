-- Every request asks for the picture at a size no request before it asked for, so that each one
-- misses the front's cache and reaches an instance: 200 x 200 sizes, 40000 different targets,
-- dealt out to wrk's threads (at most 16) without overlap.
local next_index = 0

function setup(thread)
  thread:set("thread_index", next_index)
  next_index = next_index + 1
end

local sent = 0

function request()
  local n = sent * 16 + thread_index
  sent = sent + 1
  local width = 100 + n % 200
  local height = 100 + math.floor(n / 200) % 200
  return wrk.format("GET", string.format("/photo.jpg?fit=%dx%d&Quality=75", width, height))
end
