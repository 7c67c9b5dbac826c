#!/bin/sh
# The pages' unit tests (Vitest with happy-dom). $1: the build folder (unused: the pages
# build on their own).
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
npm="$root/scripts/pages-npm"
cd "$root/ui"
[ -d node_modules ] || "$npm" ci --no-audit --no-fund
exec "$npm" test --silent
