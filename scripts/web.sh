#!/usr/bin/env bash
# Builds the web page (scripts/build-web.sh) and serves build/web on 127.0.0.1 (port
# 8080, or the first argument) until Ctrl+C. Only this machine can reach it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-web.sh
exec python3 scripts/serve-web.py build/web "${1:-8080}"
