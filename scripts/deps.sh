#!/usr/bin/env bash
# Installs the Debian packages that building and testing gavrel17 need, when missing.
set -euo pipefail
pkgs=(g++ cmake make pkg-config zlib1g-dev libbz2-dev libavro-dev libjansson-dev
      libgtest-dev rtklib libxml2-utils unzip python3 python3-avro)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
