# Sourced by the scripts that start vesk-cloud: cloud_line LOG PID prints the
# configuration line ("cloudurl=...") the emulator writes to LOG once it
# listens, waiting at most ten seconds and no longer than the process PID
# lives; nothing when it did not come.
cloud_line() {
  local log="$1" pid="$2" line=""
  for _ in $(seq 1 200); do
    line="$(grep -m1 '^cloudurl=' "$log" || true)"
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  printf '%s' "$line"
}
