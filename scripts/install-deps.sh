#!/bin/sh
# Installs the Debian 12 packages the build, the tests and the Windows lane need,
# and generates the zh_CN.UTF-8 locale the lane's Chinese Windows runs in.
# Only what is missing is done; runs apt-get and locale-gen through sudo when
# not root.
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config python3 ccache
qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools libgl-dev
qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
qml6-module-qttest qml6-module-qtqml qml6-module-qtqml-models
libgtest-dev googletest libgmock-dev libbenchmark-dev
libboost1.81-dev libtomlplusplus-dev libxxhash-dev libsimdjson-dev libicu-dev
clang-14 libclang-rt-14-dev llvm-14
g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 lld wine64
qt6-shadertools-dev qt6-shader-baker xdotool
fonts-noto-cjk fonts-noto-color-emoji python3-fonttools
xvfb xauth x11-apps libgl1-mesa-dri faketime imagemagick curl
desktop-file-utils appstream dpkg-dev nsis locales
libical-dev libsecret-1-dev openssl dbus gnome-keyring
radicale xandikos apache2 vdirsyncer todoman python3-dbusmock python3-passlib
"

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# Wine takes its code page from the Unix locale: without zh_CN.UTF-8 on the
# host, a prefix run as a Chinese Windows falls back to ASCII and mangles
# every non-ASCII path.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    echo "Generating the zh_CN.UTF-8 locale"
    if ! grep -qx 'zh_CN\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        if grep -qx '# *zh_CN\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
            $SUDO sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
        else
            echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
    fi
    $SUDO locale-gen >/dev/null
fi
