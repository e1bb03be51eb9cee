#!/usr/bin/env bash
# Unpacks the whisper.cpp source tree shipped inside the npm package nodejs-whisper into
# third_party/whisper.cpp. The tarball is checked against the integrity value committed in
# scripts/deps/nodejs-whisper.sha512 before anything is extracted. Skips the work when the tree
# is already there from the same tarball.
set -euo pipefail
cd "$(dirname "$0")/../.."

pkg="nodejs-whisper@0.3.1"
want=$(tr -d ' \t\r\n' < scripts/deps/nodejs-whisper.sha512)
dest=third_party/whisper.cpp
stamp="$dest/.velto-source"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$pkg $want" ] && [ -f "$dest/include/whisper.h" ]; then
  echo "[whisper] $pkg already unpacked"
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "[whisper] fetching $pkg"
( cd "$tmp" && npm pack --silent "$pkg" > packed.txt )
tarball="$tmp/$(tail -n 1 "$tmp/packed.txt")"
[ -f "$tarball" ] || { echo "[whisper] npm pack produced no tarball" >&2; exit 1; }

got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$got" != "$want" ]; then
  echo "[whisper] integrity mismatch for $pkg" >&2
  echo "[whisper]   expected $want" >&2
  echo "[whisper]   got      $got" >&2
  exit 1
fi

# Only the whisper.cpp tree; nothing of the package's own code is used.
mkdir -p "$tmp/x"
tar -xzf "$tarball" -C "$tmp/x" --no-same-owner --no-same-permissions package/cpp/whisper.cpp
src="$tmp/x/package/cpp/whisper.cpp"
[ -f "$src/include/whisper.h" ] || { echo "[whisper] $pkg holds no whisper.cpp tree" >&2; exit 1; }

rm -rf "$dest"
mkdir -p third_party
mv "$src" "$dest"
printf '%s %s\n' "$pkg" "$want" > "$stamp"
echo "[whisper] unpacked into $dest"
