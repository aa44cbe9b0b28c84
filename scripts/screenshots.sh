#!/usr/bin/env bash
# Makes a PNG of each screen of the application in Spanish and Basque, into the folder given as argument
# (build/screenshots by default):
#   welcome-<lang>.png  the screen the popover opens with by itself on a first run
#   login-<lang>.png    the login screen with the authority's login page loaded in its web view
#   main-<lang>.png     the main screen of a user with a personal and a professional certificate
#   desktop-<lang>.png  the real `vantreo` on an X desktop with a tray, its popover open under the tray icon
# The screens come from the screen harness, a program over the application's own library; the desktop from
# the real executable under Xvfb with trayer as the tray. The authority is the fake server on 127.0.0.1,
# and everything else is written to a temporary folder removed at the end. VANTREO_BUILD_DIR names another
# build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/screenshots}"
build="${VANTREO_BUILD_DIR:-build}"
trap 'echo "Screenshots FAILED (line $LINENO)" >&2' ERR

scripts/install-dependencies.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREO_CONFIGURATION=DESA >/dev/null
cmake --build "$build" -j"$(nproc)" --target vantreo TokenExtensionKalvor fake_authority_server screenshot_harness >/dev/null
build="$(cd "$build" && pwd)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work=$(mktemp -d)
pids=()
cleanup() {
  local index
  for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
    kill "${pids[index]}" 2>/dev/null || true
    wait "${pids[index]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to about ten seconds for a command to succeed.
wait_for() {
  local _
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

"$build/tests/fakeserver/fake_authority_server" --identity demo-identity:rsa --write-dir "$work/server" \
  >"$work/server.out" 2>&1 &
pids+=($!)
wait_for grep -q '^ready ' "$work/server.out"
base_url=$(sed -n 's/.*"base_url": *"\([^"]*\)".*/\1/p' "$work/server/server.json")
sed -e "s#\"desaProfDomain\": \"[^\"]*\"#\"desaProfDomain\": \"$base_url\"#" \
    -e "s#\"desaCiudDomain\": \"[^\"]*\"#\"desaCiudDomain\": \"$base_url\"#" \
    -e "s#\"desaOauthConsumerSecret\": \"[^\"]*\"#\"desaOauthConsumerSecret\": \"kalvor_test_01\"#" \
    -e "s#\"papertrailHost\": \"[^\"]*\"#\"papertrailHost\": \"127.0.0.1\"#" \
    -e "s#\"papertrailHostKalvor\": \"[^\"]*\"#\"papertrailHostKalvor\": \"127.0.0.1\"#" \
    -e "s#@o0.ingest.sentry.invalid/#@127.0.0.1:9/#g" \
    config/deployment.example.json >"$work/deployment.json"

# An X server on the first free display number, a session bus and a tray at the top right.
display=""
for number in $(seq 140 199); do
  [ -e "/tmp/.X$number-lock" ] && continue
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  server_pid=$!
  if wait_for xdpyinfo -display ":$number" && kill -0 "$server_pid" 2>/dev/null; then
    pids+=("$server_pid")
    display=":$number"
    break
  fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
done
[ -n "$display" ] || { echo "no X server could be started" >&2; exit 1; }
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/bus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
wait_for test -S "$work/bus"
trayer --edge top --align right >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for xdotool search --classname '^panel$'

# The web engine refuses to run as root with its sandbox on; the application itself never turns it off.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export VANTREO_DEPLOYMENT="$work/deployment.json" SSL_CERT_FILE="$work/server/ca.pem" \
       VANTREO_TOKEN_MODULE="$build/src/pkcs11/TokenExtensionKalvor.so"

# The popover's rectangle on the screen, as "x y width height": the largest visible window of the application.
popover_geometry() {
  local window key value x y width height best="" largest=0
  for window in $(xdotool search --onlyvisible --class vantreo 2>/dev/null); do
    width=0 height=0
    while IFS='=' read -r key value; do
      [[ "$value" =~ ^-?[0-9]+$ ]] || continue
      case "$key" in
        X) x=$value ;;
        Y) y=$value ;;
        WIDTH) width=$value ;;
        HEIGHT) height=$value ;;
      esac
    done < <(xdotool getwindowgeometry --shell "$window")
    if [ $((width * height)) -gt "$largest" ]; then
      largest=$((width * height))
      best="$x $y $width $height"
    fi
  done
  [ "$largest" -gt 10000 ] && echo "$best"
}

for lang in es eu; do
  run="$work/$lang"
  mkdir -p "$run/home/.pki/nssdb" "$run/data" "$run/config" "$run/runtime"
  chmod 700 "$run/runtime"
  # The web engine trusts the fake authority's CA through the NSS database of the run's home.
  certutil -N -d "sql:$run/home/.pki/nssdb" --empty-password
  certutil -A -d "sql:$run/home/.pki/nssdb" -n "fake authority CA" -t "C,," -i "$work/server/ca.pem"
  export HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime"

  echo "==> Screens in '$lang'"
  "$build/tests/app/tools/screenshot_harness/screenshot_harness" "$out" "$lang" 2>"$work/harness-$lang.log" ||
    { cat "$work/harness-$lang.log" >&2; exit 1; }

  # The same folders now hold the harness's user and language: the real program opens on the main screen.
  "$build/src/app/vantreo" >"$work/vantreo-$lang.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  if ! wait_for popover_geometry; then
    cat "$work/vantreo-$lang.log" >&2
    echo "the popover of the real program did not open" >&2
    exit 1
  fi
  sleep 1
  read -r x y _ height < <(popover_geometry)
  # The top right of the screen: the tray and the popover below it.
  left=$((x > 120 ? x - 120 : 0))
  import -window root -crop "$((1280 - left))x$((y + height + 40))+$left+0" +repage "$out/desktop-$lang.png"
  echo "$out/desktop-$lang.png"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  unset 'pids[${#pids[@]}-1]'
done
