#!/usr/bin/env bash
# The editor's fonts: Iosevka regular and bold from the npm package @fontsource/iosevka at a
# pinned version, its latin WOFF2 files turned into the TTF files the program loads
# (resources/fonts/iosevka-latin-400-normal.ttf and -700-normal.ttf), and the fonts' licence
# (SIL Open Font License), which must travel with them, as resources/fonts/OFL.txt.
# The package tarball is fetched once per user into the XDG cache folder
# ($XDG_CACHE_HOME/vorlex/fonts, ~/.cache/vorlex/fonts by default), not into the clone, and
# checked against its pinned SHA-256 before anything is taken from it. Nothing is done when
# the three files already exist.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=5.3.0
sha256=0236cb87c10a2bc96f62ce2b9c7770be9fe311a626eb0d00957eee4b54c792a2
cache_home=${XDG_CACHE_HOME:-}
[[ $cache_home == /* ]] || cache_home=$HOME/.cache   # XDG: a relative value is ignored
cache=$cache_home/vorlex/fonts
out=$root/resources/fonts
weights=(400 700)
licence=OFL.txt

fail() {
  echo "fonts: $*" >&2
  echo "fonts: the editor's fonts are missing; run scripts/setup again once this is fixed" >&2
  exit 1
}

have_all=1
for w in "${weights[@]}"; do
  [[ -s $out/iosevka-latin-$w-normal.ttf ]] || have_all=0
done
[[ -s $out/$licence ]] || have_all=0
if ((have_all)); then
  echo "fonts: present in resources/fonts"
  exit 0
fi

# Debian's nodejs package has no npm; npm is its own package.
if ! command -v npm >/dev/null; then
  echo "fonts: npm is missing; installing Debian's npm package"
  as_root=("$root/scripts/as-root" "installing npm")
  "${as_root[@]}" apt-get update -qq || fail "could not install npm"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends -o DPkg::Lock::Timeout=300 npm >/dev/null || fail "could not install npm"
fi
command -v woff2_decompress >/dev/null || fail "woff2_decompress is missing (package woff2)"

mkdir -p "$cache" "$out" || fail "cannot create $cache or $out"
tarball=$cache/fontsource-iosevka-$version.tgz
verified() { [[ -s $tarball ]] && echo "$sha256  $tarball" | sha256sum -c --quiet - >/dev/null 2>&1; }
if ! verified; then
  rm -f "$tarball"
  fetch=$(mktemp -d "$cache/fetch.XXXXXX")
  echo "fonts: fetching @fontsource/iosevka@$version from the npm registry (about 50 MB, once)"
  if ! log=$(cd "$fetch" && npm pack --loglevel=error --cache "$fetch/npm-cache" \
    "@fontsource/iosevka@$version" 2>&1); then
    rm -rf "$fetch"
    # npm's first lines say why (no network, proxy, registry error); its log goes with $fetch.
    printf '%s\n' "$log" | grep -v 'complete log of this run' | head -n 4 >&2
    fail "npm could not fetch @fontsource/iosevka@$version (is the npm registry reachable?)"
  fi
  mv "$fetch/fontsource-iosevka-$version.tgz" "$tarball"
  rm -rf "$fetch"
  if ! verified; then
    rm -f "$tarball"
    fail "checksum mismatch for @fontsource/iosevka@$version: the fetched package was discarded"
  fi
  echo "fonts: fetched and verified @fontsource/iosevka@$version into $cache"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work" package/LICENSE || fail "the package has no LICENSE"
# Write through a temporary name so a broken run never leaves a half file behind.
install -m 644 "$work/package/LICENSE" "$out/$licence.part"
mv "$out/$licence.part" "$out/$licence"
echo "fonts: wrote resources/fonts/$licence"
for w in "${weights[@]}"; do
  name=iosevka-latin-$w-normal
  tar -xzf "$tarball" -C "$work" "package/files/$name.woff2" || fail "the package has no $name.woff2"
  woff2_decompress "$work/package/files/$name.woff2" >/dev/null || fail "woff2_decompress failed on $name.woff2"
  mv "$work/package/files/$name.ttf" "$out/$name.ttf.part"
  mv "$out/$name.ttf.part" "$out/$name.ttf"
  echo "fonts: wrote resources/fonts/$name.ttf"
done
