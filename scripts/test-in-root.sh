#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) in a fresh root of a
# Debian release (trixie, bookworm, sid...), as root from a clone of this
# checkout's committed HEAD in the root's /root/velmora. The root gets its
# own /proc, /dev (with a pseudo-terminal instance and /dev/shm of its own)
# and a read-only /sys, in private mount, pid and network namespaces: the
# tests see no network but the loopback, and every program they start ends
# with the run.
#
#   scripts/test-in-root.sh [--quick] [--bare] [--command CMD] RELEASE
#
#   --quick        the test command without its sanitizer stage (the normal
#                  suite, the packages, valgrind and the web page)
#   --command CMD  runs CMD (a shell command, in /root/velmora) instead;
#                  e.g. --command './scripts/run.sh HELLO'
#   --bare         a root with nothing of the project's installed (apt and
#                  what it needs), and the machine's network: for trying the
#                  README's routes as a new user does, their installs too
#
# The release's base (mmdebstrap's apt variant and every package
# `scripts/install-deps.sh test` installs there) is made once and kept in
# VELMORA_ROOTS (/var/cache/velmora-roots): only making or updating it
# (when install-deps.sh has changed since) reaches Debian's archive, through
# apt, from the mirror mmdebstrap chooses (VELMORA_MIRROR names another;
# VELMORA_MMDEBSTRAP gives mmdebstrap more options, split at spaces: as
# --aptopt=FILE, FILE holding `Acquire::Check-Valid-Until "false";`, for a
# mirror that serves a snapshot of sid older than its lists' week).
# Each run lays a scratch layer over it (overlayfs), dropped at the end.
# Needs root and overlayfs; it installs mmdebstrap where it is missing.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit "$1"; }
command=./scripts/test.sh
bare=false
while [ $# -gt 0 ]; do
  case $1 in
    --quick) command='./scripts/test.sh --quick' ;;
    --command) command=${2:?--command needs a command}; shift ;;
    --command=*) command=${1#--command=} ;;
    --bare) bare=true ;;
    -h|--help) usage 0 ;;
    -*) echo "test-in-root.sh: unknown option $1" >&2; usage 2 >&2 ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 1 ] || usage 2 >&2
release=$1
[ "$(id -u)" -eq 0 ] || { echo "test-in-root.sh: run it as root" >&2; exit 1; }
"$src/scripts/install-deps.sh" root

cache=${VELMORA_ROOTS:-/var/cache/velmora-roots}
base=$cache/$release
network=none
if $bare; then base=$cache/$release-bare network=net; fi
mkdir -p "$cache"
# Runs share their base; making or updating it waits for the runs on it to
# end, and they for it.
exec 9>"$cache/${base##*/}.lock"
flock -s 9

# enter DIR NETWORK CMD: runs CMD (bash) chrooted in DIR in namespaces of its
# own; NETWORK "net" keeps the machine's network (for apt), "none" gives
# only the loopback.
enter() {
  local dir=$1 net=$2 cmd=$3 unshare=(unshare --mount --pid --fork --propagation private)
  [ "$net" = net ] || unshare+=(--net)
  DIR=$dir NET=$net CMD=$cmd "${unshare[@]}" bash -euo pipefail -c '
    r=$DIR
    [ "$NET" = net ] || ip link set lo up
    [ "$NET" = net ] && touch "$r/etc/resolv.conf" && mount --bind /etc/resolv.conf "$r/etc/resolv.conf"
    mount -t proc proc "$r/proc"
    mount --rbind /sys "$r/sys" && mount -o remount,bind,ro "$r/sys"
    mount -t tmpfs -o mode=755,nosuid dev "$r/dev"
    for d in null zero full random urandom tty; do
      touch "$r/dev/$d" && mount --bind "/dev/$d" "$r/dev/$d"
    done
    mkdir "$r/dev/pts" "$r/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$r/dev/pts"
    ln -s pts/ptmx "$r/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm"
    ln -s /proc/self/fd "$r/dev/fd"
    for i in 0 1 2; do ln -s "/proc/self/fd/$i" "$r/dev/$(echo stdin stdout stderr | cut -d" " -f$((i+1)))"; done
    mount -t tmpfs -o mode=1777,nosuid tmp "$r/tmp"
    exec chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI-}" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$CMD"'
}

# The base: made when absent, brought up to date when install-deps.sh has
# changed since (each kept whole or not at all).
read -ra extra <<<"${VELMORA_MMDEBSTRAP-}"
stale() { [ ! -d "$base" ] || { ! $bare && ! cmp -s "$src/scripts/install-deps.sh" "$base/var/lib/velmora-install-deps.sh"; }; }
if stale; then
  flock -x 9
  if ! stale; then
    :
  elif $bare; then
    echo "test-in-root.sh: making the bare $release root in $base"
    rm -rf "$base.new"
    mmdebstrap --variant=apt "${extra[@]}" "$release" "$base.new" ${VELMORA_MIRROR:+"$VELMORA_MIRROR"}
    mv "$base.new" "$base"
  elif [ ! -d "$base" ]; then
    echo "test-in-root.sh: making the $release root in $base"
    rm -rf "$base.new"
    mmdebstrap --variant=apt --skip=cleanup/apt/lists "${extra[@]}" \
      --customize-hook="copy-in '$src/scripts/install-deps.sh' /tmp" \
      --customize-hook='chroot "$1" /tmp/install-deps.sh test' \
      --customize-hook='rm "$1/tmp/install-deps.sh"' \
      "$release" "$base.new" ${VELMORA_MIRROR:+"$VELMORA_MIRROR"}
    cp "$src/scripts/install-deps.sh" "$base.new/var/lib/velmora-install-deps.sh"
    mv "$base.new" "$base"
  else
    echo "test-in-root.sh: bringing the $release root up to date"
    cp "$src/scripts/install-deps.sh" "$base/var/lib/velmora-install-deps.sh.new"
    enter "$base" net '/var/lib/velmora-install-deps.sh.new test'
    mv "$base/var/lib/velmora-install-deps.sh.new" "$base/var/lib/velmora-install-deps.sh"
  fi
  flock -s 9
fi

# This run: a scratch layer over the base, the checkout cloned into it.
run=$(mktemp -d "$cache/${base##*/}-run-XXXXXX")
trap 'umount -l "$run/root" 2>/dev/null || true; rm -rf "$run"' EXIT
mkdir "$run/upper" "$run/work" "$run/root"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$run/root"
git clone -q --no-hardlinks "$src" "$run/root/root/velmora"
echo "test-in-root.sh: $release, $(sed -n 's/^PRETTY_NAME=//p' "$run/root/etc/os-release"): $command"
enter "$run/root" "$network" "cd /root/velmora && $command"
