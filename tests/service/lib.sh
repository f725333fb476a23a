# Helpers of the service tests: start a server in the background, wait for its lines, stop it.

# fail MESSAGE: the test's one line of failure, then the server's log when there is one.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${log:-}" ] && [ -f "$log" ]; then sed 's/^/  log: /' "$log" >&2; fi
  exit 1
}

# wait_for_line FILE PATTERN [PID]: polls FILE for an extended regex, up to a minute; fails early when PID ends.
wait_for_line() {
  local file=$1 pattern=$2 pid=${3:-} i
  for i in $(seq 600); do
    grep -Eq "$pattern" "$file" 2>/dev/null && return 0
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}

# http_port FILE: the port of the server's ready line.
http_port() {
  grep -Eo 'Servidor HTTP pronto em [0-9.]+:[0-9]+' "$1" | head -1 | sed 's/.*://'
}

# wait_exit PID: the exit code of a background child, after at most a minute.
wait_exit() {
  local pid=$1 i
  for i in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; return 124; }
  wait "$pid"
}
