#!/usr/bin/env bash
# The front end's build tools, exactly as the committed lock file names them.
set -euo pipefail
cd "$(dirname "$0")/../../ui"
if [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ]; then
  exit 0
fi
npm ci --no-audit --no-fund
