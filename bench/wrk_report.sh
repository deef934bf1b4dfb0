# Reading wrk's report, for the bench scripts that run it (sourced).

# wrk prints times as 812.00us, 23.45ms, 1.20s, 1.50m or 1.00h; this gives milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) { sub(/us$/, "", v); print v / 1000 }
    else if (v ~ /ms$/) { sub(/ms$/, "", v); print v + 0 }
    else if (v ~ /m$/) { sub(/m$/, "", v); print v * 60000 }
    else if (v ~ /h$/) { sub(/h$/, "", v); print v * 3600000 }
    else if (v ~ /s$/) { sub(/s$/, "", v); print v * 1000 }
    else print "nan" }'
}
percentile_ms() {  # FILE 50%|99%
  local v
  v=$(awk -v p="$2" '$1 == p { print $2; exit }' "$1")
  if [ -n "$v" ]; then to_ms "$v"; else echo nan; fi
}
requests_per_s() { awk '/^Requests\/sec:/ { print $2; exit }' "$1" | grep . || echo nan; }
timeouts() { awk '/Socket errors:/ { print $NF; exit }' "$1" | grep . || echo 0; }
non_2xx() { awk '/Non-2xx or 3xx responses:/ { print $NF; exit }' "$1" | grep . || echo 0; }
