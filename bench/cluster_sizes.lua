-- Every request asks for the picture at a size no request before it asked for, so that each one
-- misses the front's cache and reaches an instance: 300 x 300 sizes, 90000 different targets,
-- dealt out to wrk's threads without overlap. The script's argument is wrk's thread count.
local next_index = 0

function setup(thread)
  thread:set("thread_index", next_index)
  next_index = next_index + 1
end

local sent, stride = 0, 1

function init(args)
  stride = tonumber(args[1]) or 1
end

function request()
  local n = sent * stride + thread_index
  sent = sent + 1
  local width = 100 + n % 300
  local height = 100 + math.floor(n / 300) % 300
  return wrk.format("GET", string.format("/photo.jpg?fit=%dx%d&Quality=75", width, height))
end
