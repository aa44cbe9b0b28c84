#!/usr/bin/env bash
# Makes a PNG of each screen of the application in Spanish and Basque, into the folder given as argument
# (build/screenshots by default):
#   welcome-<lang>.png        the screen the popover opens with by itself on a first run
#   language-list-<lang>.png  the welcome screen with its language list open
#   main-empty-<lang>.png     the main screen with both cards shown before any account is linked
#   login-<lang>.png          the login screen with the authority's login page loaded in its web view
#   login-typed-<lang>.png    the login screen after a user typed into the page's user field, as the X server
#                             shows it (the keys come from the desktop, the picture is the screen's pixels)
#   main-<lang>.png           the main screen of a user with a personal and a professional certificate
#   settings-<lang>.png       the settings screen of that user
#   report-<lang>.png         the problem report form with a report being typed
#   debug-<lang>.png          the developer screen
#   settings-dark-<lang>.png, report-dark-<lang>.png   the same two screens under a dark desktop palette
#   language-list-dark-<lang>.png   the settings screen with its language list open, under that palette
#   desktop-<lang>.png        the real `vantreo` on an X desktop with a tray, its popover open under the tray icon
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
cmake --build "$build" -j"$(nproc)" --target vantreo TokenExtensionKalvor fake_authority_server screenshot_harness \
  login_page_probe >/dev/null
build="$(cd "$build" && pwd)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

source scripts/lib/demo-desktop.sh
start_work_folder
start_fake_server demo-identity
write_deployment "$work/deployment.json"
start_virtual_desktop

# The web engine refuses to run as root with its sandbox on; the application itself never turns it off.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export VANTREO_DEPLOYMENT="$work/deployment.json" SSL_CERT_FILE="$work/server/ca.pem" \
       VANTREO_TOKEN_MODULE="$build/src/pkcs11/TokenExtensionKalvor.so"

# Waits up to about a minute for a command to succeed: a page may take that long on a busy machine.
wait_long() { wait_tries 600 "$@"; }

# The login screen after a user typed into the page's user field, in folders of its own: the login screen of a
# first run opens in a program over the application's library, the keys come from the desktop (XTest) and the
# picture is the X server's pixels of the popover.
shoot_typed_login() {
  local png="$1" run="$work/$2-typed" probe_pid x y width height
  mkdir -p "$run/data" "$run/config" "$run/runtime"
  chmod 700 "$run/runtime"
  make_trusting_home "$run/home"
  HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
    "$build/tests/app/tools/login_page_probe/login_page_probe" "$2" >"$run/probe.log" 2>&1 &
  probe_pid=$!
  pids+=("$probe_pid")
  if ! wait_long grep -q '^view ' "$run/probe.log"; then
    cat "$run/probe.log" >&2
    echo "the login page did not show" >&2
    return 1
  fi
  xdotool type --delay 50 12345678Z
  wait_long grep -qx 'user 12345678Z' "$run/probe.log" || { echo "the typed keys did not reach the page" >&2; return 1; }
  sleep 1
  read -r x y width height < <(sed -n 's/^popover //p' "$run/probe.log")
  import -window root -crop "${width}x${height}+$x+$y" +repage "$png"
  echo "$png"
  kill "$probe_pid"
  wait "$probe_pid" 2>/dev/null || true
  unset 'pids[${#pids[@]}-1]'
}

for lang in es eu; do
  run="$work/$lang"
  mkdir -p "$run/data" "$run/config" "$run/runtime"
  chmod 700 "$run/runtime"
  make_trusting_home "$run/home"
  export HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime"

  echo "==> Screens in '$lang'"
  "$build/tests/app/tools/screenshot_harness/screenshot_harness" "$out" "$lang" 2>"$work/harness-$lang.log" ||
    { cat "$work/harness-$lang.log" >&2; exit 1; }

  shoot_typed_login "$out/login-typed-$lang.png" "$lang"

  # The same folders now hold the harness's user and language: the real program opens on the main screen.
  shoot_popover "$out/desktop-$lang.png" "$work/vantreo-$lang.log"
done
