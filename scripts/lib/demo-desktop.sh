# Shared by the scripts that run the real application against the fake authority server: the server, a
# deployment that points at it, a home that trusts it, a virtual desktop with a tray, and a screenshot of
# the application's popover. Sourced; expects $build (an absolute build folder) to be set.

# Tries a command every tenth of a second, up to the given number of times, until it succeeds.
wait_tries() {
  local tries="$1" _
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to about ten seconds for a command to succeed.
wait_for() { wait_tries 100 "$@"; }

# A temporary folder $work for the run and the list $pids of what it started, both gone when the script ends.
start_work_folder() {
  work=$(mktemp -d)
  pids=()
  trap cleanup_work_folder EXIT
}

cleanup_work_folder() {
  local index
  for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
    kill "${pids[index]}" 2>/dev/null || true
    wait "${pids[index]}" 2>/dev/null || true
  done
  rm -rf "$work"
}

# Starts the fake authority server with one RSA sign identity; sets $base_url.
start_fake_server() {
  "$build/tests/fakeserver/fake_authority_server" --identity "$1:rsa" --write-dir "$work/server" \
    >"$work/server.out" 2>&1 &
  pids+=($!)
  wait_for grep -q '^ready ' "$work/server.out" || { cat "$work/server.out" >&2; return 1; }
  base_url=$(sed -n 's/.*"base_url": *"\([^"]*\)".*/\1/p' "$work/server/server.json")
}

# Random digits, read without a pipe that could end early under pipefail.
digits() { head -c 4096 /dev/urandom | tr -dc 0-9 | cut -c1-"$1"; }

# A deployment that points the development server set at the fake server. The development build sends its
# log lines to remote syslog collectors and its errors to an error-tracking service: here both go to
# loopback, so nothing leaves the machine. Each run gets a fresh token-store key and IV.
write_deployment() {
  sed -e "s#\"desaProfDomain\": \"[^\"]*\"#\"desaProfDomain\": \"$base_url\"#" \
      -e "s#\"desaCiudDomain\": \"[^\"]*\"#\"desaCiudDomain\": \"$base_url\"#" \
      -e "s#\"desaOauthConsumerSecret\": \"[^\"]*\"#\"desaOauthConsumerSecret\": \"kalvor_test_01\"#" \
      -e "s#\"papertrailHost\": \"[^\"]*\"#\"papertrailHost\": \"127.0.0.1\"#" \
      -e "s#\"papertrailHostKalvor\": \"[^\"]*\"#\"papertrailHostKalvor\": \"127.0.0.1\"#" \
      -e "s#@o0.ingest.sentry.invalid/#@127.0.0.1:9/#g" \
      -e "s/\"oauthTokenEncryptionKey\": \"[0-9]*\"/\"oauthTokenEncryptionKey\": \"$(digits 32)\"/" \
      -e "s/\"oauthTokenIV\": \"[0-9]*\"/\"oauthTokenIV\": \"$(digits 16)\"/" \
      config/deployment.example.json >"$1"
}

# A home whose NSS database trusts the fake server's CA, so that the web engine loads its login page.
make_trusting_home() {
  mkdir -p "$1/.pki/nssdb"
  certutil -N -d "sql:$1/.pki/nssdb" --empty-password
  certutil -A -d "sql:$1/.pki/nssdb" -n "fake authority CA" -t "C,," -i "$work/server/ca.pem"
}

# An X server on the first free display number, a session bus and a tray at the top right (trayer).
start_virtual_desktop() {
  local number server_pid display=""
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
  [ -n "$display" ] || { echo "no X server could be started" >&2; return 1; }
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/bus.log" 2>&1 &
  pids+=($!)
  wait_for test -S "$work/bus"
  trayer --edge top --align right >"$work/trayer.log" 2>&1 &
  pids+=($!)
  wait_for xdotool search --classname '^panel$'
}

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

# Starts the real `vantreo`, waits for its popover to open by itself, saves the top right of the screen (the
# tray and the popover below it) to the PNG given, and ends the program. Its output goes to the log given.
shoot_popover() {
  local png="$1" log="$2" app_pid x y height left
  "$build/src/app/vantreo" >"$log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  if ! wait_for popover_geometry; then
    cat "$log" >&2
    echo "the popover of the real program did not open" >&2
    return 1
  fi
  sleep 1
  read -r x y _ height < <(popover_geometry)
  left=$((x > 120 ? x - 120 : 0))
  import -window root -crop "$((1280 - left))x$((y + height + 40))+$left+0" +repage "$png"
  echo "$png"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  unset 'pids[${#pids[@]}-1]'
}
