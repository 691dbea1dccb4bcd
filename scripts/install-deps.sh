#!/bin/sh
# Installs the Debian 12 packages the build, the tests and the Windows lane need.
# Only missing packages are fetched; runs apt-get through sudo when not root.
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config python3 ccache
qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools libgl-dev
qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
qml6-module-qttest qml6-module-qtqml qml6-module-qtqml-models
libgtest-dev googletest libgmock-dev libbenchmark-dev
libboost1.81-dev libtomlplusplus-dev libsimdjson-dev libicu-dev
clang-14 libclang-rt-14-dev
g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 lld wine64
qt6-shadertools-dev qt6-shader-baker xdotool
fonts-noto-cjk fonts-noto-color-emoji python3-fonttools
xvfb xauth x11-apps libgl1-mesa-dri faketime
desktop-file-utils appstream dpkg-dev nsis
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
