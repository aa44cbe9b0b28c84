#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demonstration need; does nothing when
# they are all there already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config git ca-certificates
  libssl-dev openssl libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libicu-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  p11-kit libp11-kit-dev opensc gnutls-bin libengine-pkcs11-openssl libnss3-tools
  iproute2 util-linux
  qt6-base-dev qt6-webengine-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n qt6-wayland
  libgl-dev libsqlite3-dev fonts-dejavu-core
  xvfb xauth trayer xdotool imagemagick x11-utils dbus python3-dbusmock at-spi2-core python3-pyatspi
)
asio_packages=(libasio-dev)

missing=()
for package in "${packages[@]}" "${asio_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${packages[@]}" >/dev/null
# asio alone would bring Boost's headers as a recommendation; nothing here uses them.
$sudo apt-get install -y -qq --no-install-recommends "${asio_packages[@]}" >/dev/null
