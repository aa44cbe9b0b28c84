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
trap 'echo; echo "Run FAILED (line $LINENO)" >&2' ERR

on_desktop=false
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then on_desktop=true; fi

step "Installing the Debian packages that are missing"
scripts/install-dependencies.sh

step "Building the application, the token module and the fake authority server"
build="${VANTREO_BUILD_DIR:-build}"
targets=(vantreo TokenExtensionKalvor fake_authority_server)
$on_desktop || targets+=(login_driver)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREO_CONFIGURATION=DESA >/dev/null
# A first build takes minutes: its progress shows as it goes.
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
build="$(cd "$build" && pwd)"
module="$build/src/pkcs11/TokenExtensionKalvor.so"
source scripts/lib/demo-desktop.sh
start_work_folder

identity="demo-identity"
# The fake server's own user: its identity number is the user name of the login page, and any password
# is accepted for it.
user_dni="12345678Z"

step "Starting the fake authority server with the sign identity '$identity' (RSA)"
start_fake_server "$identity"
echo "listening at $base_url"

step "Writing a deployment that points at it, with a fresh token-store key and IV"
write_deployment "$work/deployment.json"

step "Making a home for the run whose NSS database trusts the fake server's CA (for the login page)"
user_home="$HOME"
mkdir -p "$work/data" "$work/config"
make_trusting_home "$work/home"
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
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
start_virtual_desktop
echo "display $DISPLAY"

shots="$build/run"
mkdir -p "$shots"
step "Logging in as $user_dni through the application's login screen; it downloads and registers the identity"
echo "demo-password" | "$build/tests/app/tools/login_driver/login_driver" citizen "$user_dni" "$shots" \
  2>"$work/login.log" || { cat "$work/login.log" >&2; exit 1; }

step "Starting vantreo: its icon goes to the tray and its popover opens by itself on the main screen"
shoot_popover "$shots/desktop.png" "$work/vantreo.log"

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
