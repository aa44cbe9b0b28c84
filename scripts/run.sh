#!/usr/bin/env bash
# Installs what is needed, builds, and shows the shared core at work: one process stores an access token
# encrypted in the application group's defaults, another reads it back and logs to the diagnostic file.
# Everything it writes stays in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vantreo-core-demo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A throw-away key and IV, the way a deployment carries its own.
sed -e "s/\"oauthTokenEncryptionKey\": \"[0-9]*\"/\"oauthTokenEncryptionKey\": \"$(tr -dc 0-9 </dev/urandom | head -c32)\"/" \
    -e "s/\"oauthTokenIV\": \"[0-9]*\"/\"oauthTokenIV\": \"$(tr -dc 0-9 </dev/urandom | head -c16)\"/" \
    config/deployment.example.json >"$work/deployment.json"
export VANTREO_DEPLOYMENT="$work/deployment.json" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

demo=build/demo/vantreo-core-demo
"$demo" store "demo-access-token-$(date +%s)"
"$demo" show
echo "--- diagnostic file"
cat "$work/data/R7MX2KQ4PD.com.kalvor.vantreo-group/kalvor_diagnostic_log.txt"
