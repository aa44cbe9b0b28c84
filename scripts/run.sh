#!/usr/bin/env bash
# Installs what is needed, builds, and runs the tray application `vantreo` against a fake authority server
# on 127.0.0.1, with a deployment and a home of its own in a temporary folder that is removed at the end.
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY set) the application starts on your desktop: log in with the
# test user it prints, and sign with the virtual card from another terminal while it runs. The run ends
# when you quit the application (or press Ctrl-C).
#
# Without a display the same road runs on a virtual desktop (Xvfb with a tray): the user logs in through
# the application's own login screen (the page filled in by a small driver program), the application
# downloads the user's signing identity and registers it as a virtual card, the real `vantreo` shows it in
# its popover, a program signs a file with the card through the PKCS#11 module (the server computes the
# signature) and OpenSSL verifies the signature with the identity's certificate. Screenshots of the login
# page, the main screen and the desktop go to <build>/run. VANTREO_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n==> %s\n' "$*"; }
# Random digits, read without a pipe that could end early under pipefail.
digits() { head -c 4096 /dev/urandom | tr -dc 0-9 | cut -c1-"$1"; }
trap 'echo; echo "Run FAILED (line $LINENO)" >&2' ERR

# Waits up to about ten seconds for a command to succeed.
wait_for() {
  local _
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

on_desktop=false
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then on_desktop=true; fi

step "Installing the Debian packages that are missing"
scripts/install-dependencies.sh

step "Building the application, the token module and the fake authority server"
build="${VANTREO_BUILD_DIR:-build}"
targets=(vantreo TokenExtensionKalvor fake_authority_server)
$on_desktop || targets+=(login_driver)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREO_CONFIGURATION=DESA >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
build="$(cd "$build" && pwd)"
module="$build/src/pkcs11/TokenExtensionKalvor.so"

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

identity="demo-identity"
# The fake server's own user: its identity number is the user name of the login page, and any password
# is accepted for it.
user_dni="12345678Z"

step "Starting the fake authority server with the sign identity '$identity' (RSA)"
"$build/tests/fakeserver/fake_authority_server" --identity "$identity:rsa" \
  --write-dir "$work/server" >"$work/server.out" 2>&1 &
pids+=($!)
wait_for grep -q '^ready ' "$work/server.out" || { cat "$work/server.out" >&2; exit 1; }
base_url=$(sed -n 's/.*"base_url": *"\([^"]*\)".*/\1/p' "$work/server/server.json")
echo "listening at $base_url"

# The development build sends its log lines to remote syslog collectors and its errors to an error-tracking
# service: here both go to loopback, so nothing leaves the machine.
step "Writing a deployment that points at it, with a fresh token-store key and IV"
sed -e "s#\"desaProfDomain\": \"[^\"]*\"#\"desaProfDomain\": \"$base_url\"#" \
    -e "s#\"desaCiudDomain\": \"[^\"]*\"#\"desaCiudDomain\": \"$base_url\"#" \
    -e "s#\"desaOauthConsumerSecret\": \"[^\"]*\"#\"desaOauthConsumerSecret\": \"kalvor_test_01\"#" \
    -e "s#\"papertrailHost\": \"[^\"]*\"#\"papertrailHost\": \"127.0.0.1\"#" \
    -e "s#\"papertrailHostKalvor\": \"[^\"]*\"#\"papertrailHostKalvor\": \"127.0.0.1\"#" \
    -e "s#@o0.ingest.sentry.invalid/#@127.0.0.1:9/#g" \
    -e "s/\"oauthTokenEncryptionKey\": \"[0-9]*\"/\"oauthTokenEncryptionKey\": \"$(digits 32)\"/" \
    -e "s/\"oauthTokenIV\": \"[0-9]*\"/\"oauthTokenIV\": \"$(digits 16)\"/" \
    config/deployment.example.json >"$work/deployment.json"

step "Making a home for the run whose NSS database trusts the fake server's CA (for the login page)"
user_home="$HOME"
mkdir -p "$work/home/.pki/nssdb" "$work/data" "$work/config"
certutil -N -d "sql:$work/home/.pki/nssdb" --empty-password
certutil -A -d "sql:$work/home/.pki/nssdb" -n "fake authority CA" -t "C,," -i "$work/server/ca.pem"
export VANTREO_DEPLOYMENT="$work/deployment.json" VANTREO_TOKEN_MODULE="$module" \
       XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home" \
       SSL_CERT_FILE="$work/server/ca.pem"
# The web engine refuses to run as root with its sandbox on; the application itself never turns it off.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
document="$work/document.txt"
printf 'Contrato de prueba, firmado el %s.\n' "$(date -u +%FT%TZ)" >"$document"

if $on_desktop; then
  # The X server still wants the key from the user's own home.
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$user_home/.Xauthority" ]; then export XAUTHORITY="$user_home/.Xauthority"; fi
  cat <<EOF

==> Starting vantreo on your desktop

Its icon is in the tray, and its window opens by itself a second after start. On the welcome screen switch
on "Cuenta personal" and press "Continuar"; on the main screen add the personal account and log in with

    user:     $user_dni
    password: anything (the fake server checks the user only)

The application downloads the identity '$identity' and registers it as a virtual card. While it runs, sign
with the card from another terminal:

    export XDG_DATA_HOME='$XDG_DATA_HOME' VANTREO_DEPLOYMENT='$VANTREO_DEPLOYMENT' SSL_CERT_FILE='$SSL_CERT_FILE'
    pkcs11-tool --module '$module' --list-objects
    pkcs11-tool --module '$module' --sign -m SHA256-RSA-PKCS \\
      --input-file '$document' --output-file '$work/document.sig'
    openssl x509 -in '$work/server/$identity.pem' -noout -pubkey >'$work/public.pem'
    openssl dgst -sha256 -verify '$work/public.pem' -signature '$work/document.sig' '$document'

Quit the application (or press Ctrl-C here) to end the run; everything it wrote is removed then.
EOF
  status=0
  "$build/src/app/vantreo" || status=$?
  exit "$status"
fi

step "Starting a virtual desktop: an X server, a session bus and a tray at the top right (trayer)"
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
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
       DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/bus.log" 2>&1 &
pids+=($!)
wait_for test -S "$work/bus"
trayer --edge top --align right >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for xdotool search --classname '^panel$'
echo "display $DISPLAY"

shots="$build/run"
mkdir -p "$shots"
step "Logging in as $user_dni through the application's login screen; it downloads and registers the identity"
echo "demo-password" | "$build/tests/app/tools/login_driver/login_driver" citizen "$user_dni" "$shots" \
  2>"$work/login.log" || { cat "$work/login.log" >&2; exit 1; }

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

step "Starting vantreo: its icon goes to the tray and its popover opens by itself on the main screen"
"$build/src/app/vantreo" >"$work/vantreo.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for popover_geometry || { cat "$work/vantreo.log" >&2; echo "the popover did not open" >&2; exit 1; }
sleep 1
read -r x y _ height < <(popover_geometry)
left=$((x > 120 ? x - 120 : 0))
import -window root -crop "$((1280 - left))x$((y + height + 40))+$left+0" +repage "$shots/desktop.png"
echo "$shots/desktop.png"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
unset 'pids[${#pids[@]}-1]'

step "The virtual card as a PKCS#11 program sees it"
pkcs11-tool --module "$module" --list-slots
pkcs11-tool --module "$module" --list-objects

step "Signing a file with SHA256-RSA-PKCS through the module"
pkcs11-tool --module "$module" --sign -m SHA256-RSA-PKCS --input-file "$document" --output-file "$work/document.sig"
echo "signature: $(stat -c %s "$work/document.sig") bytes"

step "Verifying the signature with OpenSSL and the identity's certificate"
openssl x509 -in "$work/server/$identity.pem" -noout -subject
openssl x509 -in "$work/server/$identity.pem" -noout -pubkey >"$work/public.pem"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/document.sig" "$document"

echo
echo "Signature verified; screenshots in $shots"
