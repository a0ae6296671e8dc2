#!/usr/bin/env bash
# Installs every build and test dependency of Quennel, idempotently.
# Debian packages system-wide (as root), the npm font/icon packages and the Dear ImGui
# sources into .deps/ inside the source tree.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
mkdir -p "$deps"

imgui_version=1.90.1
imgui_deb_version=1.90.1+ds-1
geist_version=1.5.1
lucide_version=0.577.0

apt_packages=(
  # build
  g++ cmake ninja-build ccache pkg-config git ca-certificates xz-utils dpkg-dev
  # fuzz targets (libFuzzer with clang's sanitizer runtimes; clang's OpenMP runtime for the -fopenmp that libraw_r's link flags carry)
  clang libclang-rt-14-dev libomp-dev
  # the C++ layout (scripts/format.sh)
  clang-format
  # libraries
  libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev libxext-dev libxrandr-dev libxtst-dev libfreetype-dev nlohmann-json3-dev
  libssl-dev libattr1-dev liburing-dev libarchive-dev libzstd-dev libssh-dev libcurl4-openssl-dev libpugixml-dev
  libvips-dev libstb-dev libpoppler-cpp-dev libraw-dev libpcre2-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # a FUSE file system built by the tests
  libfuse3-dev fuse3
  # desktop data
  shared-mime-info hicolor-icon-theme adwaita-icon-theme xdg-utils zenity fonts-dejavu-core fonts-symbola fonts-droid-fallback fonts-nanum
  # runtime tools and test peers
  ffmpeg xvfb xauth xdotool x11-utils openssh-server python3 python3-pyftpdlib rclone nginx-light libnginx-mod-http-dav-ext
  zip unzip 7zip zstd libarchive-tools trash-cli attr acl util-linux imagemagick libvips-tools procps psmisc iproute2
  exfat-fuse exfatprogs
  # benchmark peers
  gdu rsync ripgrep fd-find lftp
)

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  # Package installs must never start system services (sshd, for one).
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages: fonts and the line-icon font, pinned, without a lock file.
npm_dir="$deps/npm"
stamp="$npm_dir/.stamp-geist-$geist_version-lucide-$lucide_version"
if [ ! -f "$stamp" ]; then
  rm -rf "$npm_dir"; mkdir -p "$npm_dir"
  npm_tls=()
  # Without a configured certificate file npm trusts only its own built-in list: use the system's.
  if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ] &&
     [ "$(npm config get cafile 2>/dev/null)" = "null" -o -z "$(npm config get cafile 2>/dev/null)" ]; then
    npm_tls=(--cafile=/etc/ssl/certs/ca-certificates.crt)
  fi
  (cd "$npm_dir" && echo '{"name":"quennel-assets","private":true}' > package.json &&
   npm install "${npm_tls[@]}" --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
     "geist@$geist_version" "lucide-static@$lucide_version" >/dev/null)
  touch "$stamp"
fi

# Dear ImGui from Debian's source package of the trixie suite, through a private deb-src list.
imgui_dir="$deps/imgui-$imgui_version"
if [ ! -f "$imgui_dir/imgui.h" ]; then
  src="$deps/apt-src"
  rm -rf "$src"; mkdir -p "$src/lists/partial" "$src/cache/archives/partial" "$src/download"
  uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1=="deb"{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  fi
  [ -n "$uri" ] || { echo "install-deps: no Debian archive address in the apt configuration" >&2; exit 1; }
  cat > "$src/imgui.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_opts=(-o "Dir::Etc::SourceList=$src/imgui.sources" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$src/lists" -o "Dir::Cache=$src/cache"
            -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update -qq
  (cd "$src/download" && apt-get "${apt_opts[@]}" source --download-only -qq "imgui=$imgui_deb_version" >/dev/null)
  tar -xf "$src/download/imgui_${imgui_version}+ds.orig.tar.xz" -C "$deps"
  rm -rf "$src"
  [ -f "$imgui_dir/imgui.h" ] || { echo "install-deps: Dear ImGui sources missing after unpacking" >&2; exit 1; }
fi
