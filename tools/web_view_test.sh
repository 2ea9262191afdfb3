#!/usr/bin/env bash
# The web view of vesk-cloud in a real browser: starts the emulator on a
# free loopback port, runs the library against it (web_view_client), loads
# /_admin in headless chromium and checks that the page shows the group, the
# user and the uploaded record, the fault in force in the header line and
# the refused request in red in the request table; writes a screenshot.
#   tools/web_view_test.sh VESK-CLOUD WEB-VIEW-CLIENT OUT-DIR [RUNNER...]
# RUNNER: the words that start the build's programs in a build for
# another CPU (qemu-user and its options), none natively.
set -euo pipefail
. "$(dirname "$0")/cloud_line.sh"
cloud="$1"
client="$2"
out="$3"
runner=("${@:4}")
browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then
  echo "web_view_test: chromium is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$out"
work="$(mktemp -d "$out/web-view.XXXXXX")"
mkdir -p "$work/state" "$work/profile"
log="$work/vesk-cloud.log"
(umask 077 && : >"$log")
# A fault in force on a path the client does not call.
${runner[@]+"${runner[@]}"} "$cloud" --port 0 --data "$work/cloud" --app web-view-app:web-view-key \
  --fail /biometric/deletemodel=503 >"$log" 2>&1 &
pid=$!
stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work/profile" "$work/state"
}
trap stop EXIT

line="$(cloud_line "$log" "$pid")"
if [ -z "$line" ]; then
  cat "$log" >&2
  echo "web_view_test: vesk-cloud did not start" >&2
  exit 1
fi
base="${line#cloudurl=}"
base="${base%%,*}"

${runner[@]+"${runner[@]}"} "$client" "$line" "$work/state"

flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
  --disable-sync --no-first-run --disable-dev-shm-usage --user-data-dir="$work/profile"
  --virtual-time-budget=5000)
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi

dom="$work/dom.html"
timeout 120 "$browser" "${flags[@]}" --dump-dom "$base/_admin" >"$dom" 2>"$work/chromium.log"
status=0
for text in browser-group browser-user '"browser crash record"' 'crash (/crash): 1' \
  'class="faulty">' '1 fault in force: /biometric/deletemodel=503' \
  '<tr class="refused">' 'UserNotInGroup: group "browser-group", user "browser-stranger"'; do
  if ! grep -qF -- "$text" "$dom"; then
    echo "web_view_test: the page does not show $text" >&2
    status=1
  fi
done
# The header line comes first, then the request table, then the rest.
order="$(grep -o 'id="summary"\|id="requests"\|id="applications"' "$dom" | tr '\n' ' ')"
if [ "$order" != 'id="summary" id="requests" id="applications" ' ]; then
  echo "web_view_test: the page's parts are out of order: $order" >&2
  status=1
fi
timeout 120 "$browser" "${flags[@]}" --window-size=1280,1600 \
  --screenshot="$out/web-view.png" "$base/_admin" >/dev/null 2>>"$work/chromium.log" || status=1
if [ ! -s "$out/web-view.png" ]; then
  echo "web_view_test: no screenshot" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  cat "$work/chromium.log" >&2
  exit "$status"
fi
echo "web_view_test: the page shows the fault banner, the requests, the group, the user and the record; screenshot $out/web-view.png"
