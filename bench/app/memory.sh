#!/usr/bin/env bash
# The memory of the application with its web engine's processes (PSS: each shared page counted in part, and
# its anonymous part, which other programs mapping the same libraries do not change; RSS: shared pages
# counted whole),
# on a virtual desktop with a tray, against the fake authority server on 127.0.0.1:
#   - the real `vantreo` idle on its welcome screen;
#   - MemoryBench, the application's screens built as its start-up builds them: idle on the welcome screen,
#     with the login page loaded, and a minute after a login.
# Builds what it needs in the build folder (VANTREO_BUILD_DIR, else build), which must be configured with
# the tests and benchmarks. Everything it starts and writes is gone at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${VANTREO_BUILD_DIR:-build}"
cmake --build "$build" -j4 --target vantreo TokenExtensionKalvor fake_authority_server MemoryBench >/dev/null
build="$(cd "$build" && pwd)"
source scripts/lib/demo-desktop.sh
start_work_folder

# The PSS, its anonymous part and the RSS in KiB of a process and of every process it started, and how many
# processes.
family_memory() {
  local pids=("$1") pid child pss=0 anonymous=0 rss=0 index=0 value
  while [ "$index" -lt "${#pids[@]}" ]; do
    for child in $(cat /proc/"${pids[index]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    index=$((index + 1))
  done
  for pid in "${pids[@]}"; do
    value=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    pss=$((pss + ${value:-0}))
    value=$(awk '/^Pss_Anon:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    anonymous=$((anonymous + ${value:-0}))
    value=$(awk '/^Rss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    rss=$((rss + ${value:-0}))
  done
  echo "$pss $anonymous $rss ${#pids[@]}"
}

start_fake_server demo-identity
write_deployment "$work/deployment.json"
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
make_trusting_home "$work/home"
export VANTREO_DEPLOYMENT="$work/deployment.json" VANTREO_TOKEN_MODULE="$build/src/pkcs11/TokenExtensionKalvor.so" \
       XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" \
       SSL_CERT_FILE="$work/server/ca.pem"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
start_virtual_desktop

"$build/src/app/vantreo" >"$work/vantreo.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for popover_geometry || { cat "$work/vantreo.log" >&2; exit 1; }
sleep 5
read -r pss anonymous rss count < <(family_memory "$app_pid")
awk -v pss="$pss" -v anonymous="$anonymous" -v rss="$rss" -v count="$count" 'BEGIN {
  printf "%-28s %6.1f MiB PSS (%6.1f anonymous), %6.1f MiB RSS in %d process(es)\n", "vantreo on the welcome screen",
         pss / 1024, anonymous / 1024, rss / 1024, count
}'
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
rm -rf "$work/data" "$work/config"
mkdir -p "$work/data" "$work/config"

echo "demo-password" | "$build/bench/app/memory/MemoryBench" citizen 12345678Z
