#!/usr/bin/env bash
# Makes the built-in CMYK output profile "FOGRA39L_coated.icc" from the FOGRA39L
# characterisation data (Debian's icc-profiles-free, Zlib licence) with colprof (Debian's
# argyll): medium quality, a 330 % total ink limit and a ramped black generation.
#   make_fogra39l_profile.sh OUTPUT.icc [CHARACTERISATION.ti3]
set -euo pipefail
out=$1
data=${2:-/usr/share/color/icc/FOGRA39L.ti3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data" "$work/FOGRA39L_coated.ti3"
colprof -qm -l330 -kr -D "FOGRA39L Coated" -C "Made with colprof from FOGRA39L data (icc-profiles-free, Zlib licence)" \
  -O "$work/FOGRA39L_coated.icc" "$work/FOGRA39L_coated" >"$work/colprof.log" 2>&1 || {
  cat "$work/colprof.log" >&2
  exit 1
}
mkdir -p "$(dirname "$out")"
mv "$work/FOGRA39L_coated.icc" "$out.tmp"
mv "$out.tmp" "$out"
