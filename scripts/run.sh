#!/usr/bin/env bash
# Installs what is needed, builds, and shows the main road without a screen: the user logs in to the
# authority's server (OAuth 2.0, the login page filled by a scripted web view), the application downloads
# the user's signing identity and registers it as a virtual card, a program signs a file with it through
# the PKCS#11 module (the server computes the signature), and OpenSSL verifies the signature with the
# identity's certificate. The authority's server is the fake one on 127.0.0.1; everything written stays
# in a temporary folder that is removed at the end. VANTREO_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n==> %s\n' "$*"; }
# Random digits, read without a pipe that could end early under pipefail.
digits() { head -c 4096 /dev/urandom | tr -dc 0-9 | cut -c1-"$1"; }
trap 'echo; echo "Demonstration FAILED (line $LINENO)" >&2' ERR

step "Installing the Debian packages that are missing"
scripts/install-dependencies.sh

step "Building the token module, the fake authority server and the headless application road"
build="${VANTREO_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target TokenExtensionKalvor fake_authority_server session_scenario >/dev/null
module="$(cd "$build" && pwd)/src/pkcs11/TokenExtensionKalvor.so"

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

identity="demo-identity"
# The fake server's own user, whose identity number is the login name on its login page.
user_dni="12345678Z"

step "Starting the fake authority server with the sign identity '$identity' (RSA)"
"$build/tests/fakeserver/fake_authority_server" --identity "$identity:rsa" \
  --write-dir "$work/server" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^ready ' "$work/server.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
  sleep 0.1
done
grep -q '^ready ' "$work/server.out" || { echo "the fake server did not start" >&2; exit 1; }
base_url=$(sed -n 's/.*"base_url": *"\([^"]*\)".*/\1/p' "$work/server/server.json")
echo "listening at $base_url"

# The development build sends its log lines to the remote syslog collectors too; in the demonstration they
# go to loopback, so nothing leaves the machine and no lookup of the example's host names is waited for.
step "Writing a deployment that points at it, with a fresh token-store key and IV"
sed -e "s#\"desaProfDomain\": \"[^\"]*\"#\"desaProfDomain\": \"$base_url\"#" \
    -e "s#\"desaCiudDomain\": \"[^\"]*\"#\"desaCiudDomain\": \"$base_url\"#" \
    -e "s#\"desaOauthConsumerSecret\": \"[^\"]*\"#\"desaOauthConsumerSecret\": \"kalvor_test_01\"#" \
    -e "s#\"papertrailHost\": \"[^\"]*\"#\"papertrailHost\": \"127.0.0.1\"#" \
    -e "s#\"papertrailHostKalvor\": \"[^\"]*\"#\"papertrailHostKalvor\": \"127.0.0.1\"#" \
    -e "s/\"oauthTokenEncryptionKey\": \"[0-9]*\"/\"oauthTokenEncryptionKey\": \"$(digits 32)\"/" \
    -e "s/\"oauthTokenIV\": \"[0-9]*\"/\"oauthTokenIV\": \"$(digits 16)\"/" \
    config/deployment.example.json >"$work/deployment.json"
export VANTREO_DEPLOYMENT="$work/deployment.json" VANTREO_TOKEN_MODULE="$module" \
       XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home" \
       SSL_CERT_FILE="$work/server/ca.pem"
mkdir -p "$HOME"

step "Logging in to the personal account; the application downloads and registers the identity"
# Its summary holds the access token, so it stays in the temporary folder.
"$build/tests/identity/session_scenario" login citizen "$user_dni" >"$work/login.out"
echo "logged in; the virtual card is registered"

step "The virtual card as a PKCS#11 program sees it"
pkcs11-tool --module "$module" --list-slots
pkcs11-tool --module "$module" --list-objects

step "Signing a file with SHA256-RSA-PKCS through the module"
printf 'Contrato de prueba, firmado el %s.\n' "$(date -u +%FT%TZ)" >"$work/document.txt"
pkcs11-tool --module "$module" --sign -m SHA256-RSA-PKCS \
  --input-file "$work/document.txt" --output-file "$work/document.sig"
echo "signature: $(stat -c %s "$work/document.sig") bytes"

step "Verifying the signature with OpenSSL and the identity's certificate"
openssl x509 -in "$work/server/$identity.pem" -noout -subject
openssl x509 -in "$work/server/$identity.pem" -noout -pubkey >"$work/public.pem"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/document.sig" "$work/document.txt"

step "What the module wrote to the shared diagnostic file"
cat "$XDG_DATA_HOME/R7MX2KQ4PD.com.kalvor.vantreo-group/kalvor_diagnostic_log.txt" 2>/dev/null || echo "(none)"

echo
echo "Signature verified"
