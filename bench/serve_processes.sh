# Starting and stopping the servers of the load benchmarks (sourced). The script that sources it
# sets $command (the framewright command), $work (its temporary folder) and $root_dir (this
# checkout), keeps `children=()` and stops each pid in it on exit.

# What a load benchmark needs before it starts: the command built, wrk, curl, nginx, Python and
# ImageMagick installed, and a whole number of seconds. NAME starts the messages.
check_load_bench() {  # NAME SECONDS
  local name=$1 tool
  [ -x "$command" ] || { echo "$name: $command is missing (make release)" >&2; exit 2; }
  for tool in wrk curl nginx /usr/bin/python3 /usr/bin/convert; do
    command -v $tool >/dev/null || { echo "$name: $tool is missing (scripts/bootstrap)" >&2; exit 2; }
  done
  [[ "$2" =~ ^[1-9][0-9]*$ ]] ||
    { echo "$name: SECONDS must be a whole number, not '$2'" >&2; exit 2; }
}

# TERM, a few seconds to finish, then KILL: a server that hangs must not keep the bench alive.
stop_process() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

forget_child() {
  local pid=$1 kept=() p
  for p in "${children[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
  children=("${kept[@]+"${kept[@]}"}")
}

stop_child() {
  stop_process "$1"
  forget_child "$1"
}

# Starts `framewright serve` on ${serve_root:-$work/root} with the given extra flags; sets
# $serve_pid and $serve_url, or leaves them empty and prints why when it does not come up within
# ten seconds.
start_serve() {  # NAME FLAGS...
  local name=$1 line
  shift
  serve_pid="" serve_url=""
  "$command" serve --root "${serve_root:-$work/root}" --listen 127.0.0.1:0 "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  children+=("$pid")
  for _ in $(seq 100); do
    line=$(grep -m1 '^Serving ' "$work/$name.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  serve_url=$(sed -n 's/^Serving .* on \(http:[^ ]*\)$/\1/p' <<<"$line")
  if [ -z "$serve_url" ]; then
    echo "    framewright serve $* did not start:"
    sed 's/^/      /' "$work/$name.err" | head -5
    stop_process "$pid"
    forget_child "$pid"
    return 1
  fi
  serve_pid=$pid
}

# Starts deploy/local-cluster with N instances on $work/root, with the serve options given;
# sets $cluster_pid, $front, $first_instance, $instance_admins (one URL per instance) and
# $access_log, or prints why and fails.
start_cluster() {  # N [SERVE-OPTION...]
  local instances=$1
  shift
  "$root_dir/deploy/local-cluster" --instances "$instances" --port 0 --root "$work/root" \
    --command "$command" ${1:+-- "$@"} >"$work/cluster.out" 2>"$work/cluster.err" &
  cluster_pid=$!
  for _ in $(seq 300); do
    grep -qx ready "$work/cluster.out" 2>/dev/null && break
    kill -0 "$cluster_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -qx ready "$work/cluster.out"; then
    echo "    local-cluster did not start:"
    sed 's/^/      /' "$work/cluster.err" | tail -5
    stop_cluster
    return 1
  fi
  front=$(awk '$1 == "front" { print $2 }' "$work/cluster.out")
  first_instance=$(awk '$1 == "instance" { print $4; exit }' "$work/cluster.out")
  mapfile -t instance_admins < <(awk '$1 == "instance" { print $6 }' "$work/cluster.out")
  access_log=$(awk '$1 == "nginx" {
    for (i = 2; i < NF; i++) if ($i == "access-log") print $(i + 1) }' "$work/cluster.out")
  echo "    front $front, $instances instance(s)"
}

stop_cluster() {
  [ -n "${cluster_pid:-}" ] || return 0
  kill -TERM "$cluster_pid" 2>/dev/null || true
  wait "$cluster_pid" 2>/dev/null || true
  cluster_pid=""
}

# COUNT requests of our own for URL in the background, one every 0.3 s from a second on, each
# line of FILE a status and its time in seconds: how fast a refusal comes during a load.
start_probes() {  # URL COUNT FILE
  (
    sleep 1
    for _ in $(seq "$2"); do
      curl --noproxy '*' -s -o /dev/null --max-time 5 -w '%{http_code} %{time_total}\n' "$1" ||
        true
      sleep 0.3
    done
  ) >"$3" &
  probe_pid=$!
  children+=("$probe_pid")
}

wait_probes() {
  wait "$probe_pid" || true
  forget_child "$probe_pid"
}

# The median time of the probes answered 503, in ms, and how many of them were.
refusal_median_ms() {  # FILE COUNT
  awk '$1 == 503 { print $2 * 1000 }' "$1" | sort -n |
    awk -v n="$2" '{ v[NR] = $1 } END {
      if (NR) printf "%.2f (%d of %d probes)", v[int((NR + 1) / 2)], NR, n; else print "n/a" }'
}
