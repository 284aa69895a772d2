#!/usr/bin/env bash
# The editor's fonts: Iosevka regular and bold from the npm package @fontsource/iosevka at a
# pinned version, its latin WOFF2 files turned into the TTF files the program loads
# (resources/fonts/iosevka-latin-400-normal.ttf and -700-normal.ttf). The package tarball is
# kept in .cache/fonts and checked against its pinned SHA-256; nothing is done when both TTF
# files already exist.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=5.3.0
sha256=0236cb87c10a2bc96f62ce2b9c7770be9fe311a626eb0d00957eee4b54c792a2
cache=$root/.cache/fonts
out=$root/resources/fonts
weights=(400 700)

have_all=1
for w in "${weights[@]}"; do
  [[ -s $out/iosevka-latin-$w-normal.ttf ]] || have_all=0
done
if ((have_all)); then
  echo "fonts: present in resources/fonts"
  exit 0
fi

command -v npm >/dev/null || { echo "fonts: npm is missing" >&2; exit 1; }
command -v woff2_decompress >/dev/null || { echo "fonts: woff2_decompress is missing (package woff2)" >&2; exit 1; }

mkdir -p "$cache" "$out"
tarball=$cache/fontsource-iosevka-$version.tgz
if [[ ! -s $tarball ]] || ! echo "$sha256  $tarball" | sha256sum -c --quiet - 2>/dev/null; then
  rm -f "$tarball"
  (cd "$cache" && npm pack --silent "@fontsource/iosevka@$version" >/dev/null)
  echo "fonts: fetched @fontsource/iosevka@$version"
fi
echo "$sha256  $tarball" | sha256sum -c --quiet - || { echo "fonts: checksum mismatch for $tarball" >&2; rm -f "$tarball"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for w in "${weights[@]}"; do
  name=iosevka-latin-$w-normal
  tar -xzf "$tarball" -C "$work" "package/files/$name.woff2"
  woff2_decompress "$work/package/files/$name.woff2" >/dev/null
  # Write through a temporary name so a broken run never leaves a half file behind.
  mv "$work/package/files/$name.ttf" "$out/$name.ttf.part"
  mv "$out/$name.ttf.part" "$out/$name.ttf"
  echo "fonts: wrote resources/fonts/$name.ttf"
done
