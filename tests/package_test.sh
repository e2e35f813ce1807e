#!/usr/bin/env bash
# The Debian packages, made from the build: each names, in its Depends, the
# package of every library its programs and modules need (read from their
# NEEDED entries, each library's package found by dpkg -S); the main package
# needs nothing of a desktop (no SDL2, PulseAudio or Wayland library, even
# among what its dependencies bring on a bare machine) and recommends the
# window's package, which holds the window module; the packages hold
# together what `cmake --install` installs; and no package is made where
# its dependencies cannot be found.
#
# usage: tests/package_test.sh BUILD-FOLDER CPACK CMAKE
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=$2
cmake=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/made" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAIL: cpack could not make the packages"; exit 1; }
main=$(ls "$scratch"/made/velmora_*.deb)
window=$(ls "$scratch"/made/velmora-window_*.deb 2>/dev/null || true)
[ -n "$window" ] || [ ! -e "$build/velmora-window.so" ] || fail "the window module was built but no velmora-window package made"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# The package names in a Depends-like field, alternatives included.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//' | grep -v '^$' || true; }
# The installed package that holds the library NAME for this machine's architecture.
holder() {
  dpkg -S "*/$1" 2>/dev/null | awk -v a="/lib/$multiarch/$1" -v b="/usr/lib/$multiarch/$1" \
    '!found && ($NF == a || $NF == b) { found = 1; sub(/[:,].*/, ""); print }'
}

for deb in "$main" $window; do
  package=$(dpkg-deb -f "$deb" Package)
  depends=$(names "$(dpkg-deb -f "$deb" Depends)")
  root=$scratch/$package
  dpkg-deb -x "$deb" "$root"
  elves=0
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    elves=$((elves + 1))
    for library in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      needed=$(holder "$library")
      if [ -z "$needed" ]; then fail "$package: no installed package holds $library, which ${file#"$root"} needs"
      elif ! grep -qx "$needed" <<<"$depends"; then
        fail "$package: ${file#"$root"} needs $library, from $needed, which Depends does not name"
      fi
    done
  done < <(find "$root" -type f -print0)
  [ "$elves" -gt 0 ] || fail "$package holds no program or module"
done

mainfields=$(dpkg-deb -f "$main" Depends Recommends)
grep -qi 'sdl' <<<"$(names "$(dpkg-deb -f "$main" Depends)")" && fail "velmora depends on SDL2: $mainfields"
# The movie's GIF is written by giflib, linked into the program.
grep -qx 'libgif7' <<<"$(names "$(dpkg-deb -f "$main" Depends)")" || fail "velmora does not depend on libgif7: $mainfields"
# (Listings read whole first: grep -q ending early would fail the pipe.)
grep -q 'velmora-window\.so' <<<"$(dpkg-deb -c "$main")" && fail "velmora holds the window module"
if [ -n "$window" ]; then
  grep -q "/lib/$multiarch/velmora/velmora-window\.so\$" <<<"$(dpkg-deb -c "$window")" || fail "velmora-window holds no window module"
  grep -qx velmora-window <<<"$(names "$(dpkg-deb -f "$main" Recommends)")" || fail "velmora does not recommend velmora-window: $mainfields"
  windowdepends=$(names "$(dpkg-deb -f "$window" Depends)")
  for wanted in velmora libsdl2-2.0-0 libdecor-0-plugin-1-cairo; do
    grep -qx "$wanted" <<<"$windowdepends" || fail "velmora-window does not depend on $wanted"
  done
fi

# What the main package brings onto a bare machine (apt's answer for an empty
# list of installed packages), where the archive's package lists are known.
if apt-cache show libc6 >/dev/null 2>&1; then
  : >"$scratch/nothing-installed"
  brought=$(cd "$scratch/made" && apt-get -s -o Dir::State::status="$scratch/nothing-installed" \
    install --no-install-recommends "./$(basename "$main")" 2>&1) || fail "apt would not install velmora: $brought"
  desktop=$(sed -n 's/^Inst \([^ ]*\).*/\1/p' <<<"$brought" | grep -E '^lib(sdl2|pulse|wayland|decor|x11|gl)' || true)
  [ -z "$desktop" ] || fail "velmora brings a desktop's libraries onto a bare machine:" $desktop
  grep -q '^Inst libfontconfig1 ' <<<"$brought" || fail "apt's answer does not show velmora's own dependencies: $brought"
else
  echo "no package lists here (apt-get update): what velmora brings onto a bare machine is not checked"
fi

# Together the packages hold every file `cmake --install` installs.
DESTDIR=$scratch/installed "$cmake" --install "$build" --prefix /usr >/dev/null
(cd "$scratch/installed" && find . -type f | sort) >"$scratch/installed.list"
for deb in "$main" $window; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/packaged.list"
diff "$scratch/installed.list" "$scratch/packaged.list" >"$scratch/files.diff" ||
  fail "the packages and cmake --install hold different files: $(cat "$scratch/files.diff")"

# Where dpkg-shlibdeps or file is missing, cpack (the package target) refuses,
# naming what to install, and makes nothing. Seen in a mount namespace of its
# own in which the tool is a file that cannot be run; skipped where no such
# namespace can be made.
: >"$scratch/notatool"
for tool in dpkg-shlibdeps file; do
  if ! unshare -m true 2>/dev/null; then
    echo "no mount namespace can be made here: the refusal without $tool is not checked"
    continue
  fi
  made=$scratch/without-$tool
  said=$(unshare -m sh -c 'mount --bind "$1" "$2" && exec "$3" --config "$4" -B "$5"' sh \
    "$scratch/notatool" "$(command -v "$tool")" "$cpack" "$build/CPackConfig.cmake" "$made" 2>&1) &&
    fail "without $tool cpack did not refuse"
  grep -q 'install-deps.sh package' <<<"$said" || fail "without $tool cpack did not say what to install: $said"
  ! ls "$made"/*.deb >/dev/null 2>&1 || fail "without $tool a package was made"
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "the packages name their libraries; velmora needs no desktop; the window is velmora-window's"
