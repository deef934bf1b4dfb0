-- Thumbnails of varying sizes from varying pictures, counted by status: each request asks for one
-- of the pictures photo-01.jpg ... photo-NN.jpg fitted into a box between 100 x 100 and
-- 399 x 399, in turn, dealt out to wrk's threads without overlap. The first 90000 requests are
-- all different, so that behind a cache each is a miss. The script's arguments are wrk's thread
-- count, the number of pictures and the Quality (75 unless given: a second run with another one
-- asks for the same work under other names, which miss the cache too).
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
dofile(here .. "status_count.lua")  -- counts, setup, response and done

local count_setup = setup
local next_index = 0

function setup(thread)
  count_setup(thread)
  thread:set("thread_index", next_index)
  next_index = next_index + 1
end

local sent, stride, pictures, quality = 0, 1, 1, 75

function init(args)
  stride = tonumber(args[1]) or 1
  pictures = tonumber(args[2]) or 1
  quality = tonumber(args[3]) or 75
end

function request()
  local n = sent * stride + thread_index
  sent = sent + 1
  local picture = 1 + n % pictures
  local width = 100 + n % 300
  local height = 100 + math.floor(n / 300) % 300
  return wrk.format("GET", string.format("/photo-%02d.jpg?fit=%dx%d&Quality=%d", picture, width,
                                         height, quality))
end
