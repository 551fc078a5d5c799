#!/usr/bin/env bash
# Renders one man page as man shows it, with every groff warning turned on; any
# warning fails, and the page must have come out with its NAME section.
set -euo pipefail
page=$1
export LC_ALL=C.UTF-8 MANWIDTH=80
command -v man >/dev/null || { echo "man is missing; scripts/setup.sh test installs it" >&2; exit 1; }
warnings=$(man --warnings=w -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$page: $warnings" >&2
  exit 1
fi
man -l "$page" | grep -q '^NAME' || { echo "$page: no NAME section rendered" >&2; exit 1; }
