#!/usr/bin/env bash
# Installs every system and npm package the build and the tests need (Debian 12). Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# apt waits for a package lock held by another apt (a fresh machine's automatic updates) instead of
# failing at once. The environment goes through sudo, which would otherwise drop it: without a
# terminal's questions (jackd2 asks whether to allow real-time priority; its default, no, is taken).
wait_s=900
apt=($sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=$wait_s)

# The package lists' lock is not covered by that timeout (apt 2.6 waits only for dpkg's lock):
# the update is tried again while another apt holds it.
update_lists() {
  local out
  for ((waited = 0; ; waited += 5)); do
    if out=$("${apt[@]}" update -qq 2>&1); then
      return 0
    fi
    if [ "$waited" -ge "$wait_s" ] || ! grep -q -e "Could not get lock" -e "Unable to lock" <<<"$out"; then
      echo "$out" >&2
      return 1
    fi
    [ "$waited" -gt 0 ] || echo "Waiting for another apt to let go of the package lists"
    sleep 5
  done
}

mapfile -t wanted < <(grep -v -e '^\s*#' -e '^\s*$' "$root/scripts/apt-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  # Node.js may come with its own npm (as on machines with a newer Node.js than Debian's).
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  update_lists
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f "$root/package.json" ]; then
  command -v npm >/dev/null || { "${apt[@]}" install -y -qq --no-install-recommends nodejs npm; }
  if [ ! -d "$root/node_modules" ] || [ "$root/package.json" -nt "$root/node_modules" ]; then
    (cd "$root" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
    touch "$root/node_modules"
  fi
fi
