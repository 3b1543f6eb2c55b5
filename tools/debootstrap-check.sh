#!/usr/bin/env bash
# Checks the suite's Debian package as a Debian user meets it: lintian on the package
# (no error, no warning), then an install into a fresh Debian 12 (bookworm) root with apt,
# which resolves its dependencies. There each program starts from its installed place,
# man shows each manual page in English and Japanese without a warning, and the bash
# completion of teskstat, loaded by bash-completion, completes its subcommands and the
# applications of a simulator (the package build's licsim, copied into the root). The root made by debootstrap is kept as a pristine copy in build-pkg/
# (with apt's downloads), so a rerun is fast and still installs into a fresh root. The
# mirror is the one apt uses on this machine. Needs root; not part of the test run.
# Usage: tools/debootstrap-check.sh [PACKAGE.deb]
#        (default: the package in build-pkg/, built with tools/package.sh when missing)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-pkg
base=$build/bookworm-base          # pristine root, made once
root=$build/bookworm-root          # fresh copy of it for every run
archives=$build/bookworm-archives  # apt's downloaded packages, kept across runs
sources=/etc/apt/sources.list.d/debian.sources

if [ "$(id -u)" -ne 0 ]; then
  echo "debootstrap-check: needs root (debootstrap, chroot, mount)" >&2
  exit 2
fi

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(ls "$build"/*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    "$here/tools/package.sh"
    deb=$(ls "$build"/*.deb | head -n 1)
  fi
fi
deb=$(realpath "$deb")

tools=()
command -v debootstrap >/dev/null || tools+=(debootstrap)
command -v lintian >/dev/null || tools+=(lintian)
if ((${#tools[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${tools[@]}"
fi

echo "debootstrap-check: lintian $(basename "$deb")"
lintian --info --display-info --pedantic --fail-on error,warning "$deb"
mirror=$(awk '$1 == "URIs:" { print $2; exit }' "$sources")

# Nothing may stay mounted under the root when it is removed or the script ends.
unmount_all() {
  local m
  for m in "$root/var/cache/apt/archives" "$root/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m"; fi
  done
}
trap unmount_all EXIT

if [ ! -x "$base/usr/bin/apt-get" ]; then
  echo "debootstrap-check: making the Debian 12 root from $mirror"
  rm -rf "$base.partial"
  debootstrap --variant=minbase bookworm "$base.partial" "$mirror"
  mv "$base.partial" "$base"
fi

unmount_all
if grep -q " $root/" /proc/mounts; then
  echo "debootstrap-check: something is still mounted under $root" >&2
  exit 2
fi
rm -rf "$root"
cp -a "$base" "$root"
# The same archives as this machine (main, updates, security).
rm -f "$root/etc/apt/sources.list"
cp "$sources" "$root/etc/apt/sources.list.d/debian.sources"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$archives/partial"
mount --bind "$archives" "$root/var/cache/apt/archives"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
apt_in_root() {
  in_root DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 --no-install-recommends "$@"
}

echo "debootstrap-check: installing $(basename "$deb")"
in_root apt-get -q -o Dpkg::Use-Pty=0 update
apt_in_root install "/tmp/$(basename "$deb")"

failures=0
# check NAME EXPECTED-EXIT PATTERN COMMAND...: runs COMMAND in the root (at most 60 s) and
# wants its exit code and a line of its output matching PATTERN.
check() {
  local name=$1 want=$2 pattern=$3 out code=0
  shift 3
  out=$(in_root timeout 60 env "$@" 2>&1) || code=$?
  if [ "$code" -eq "$want" ] && grep -q -E -- "$pattern" <<<"$out"; then
    echo "ok    $name"
  else
    echo "FAIL  $name (exit $code, wanted $want)"
    sed 's/^/      /' <<<"$out" | head -n 20
    failures=$((failures + 1))
  fi
}

# Information switches: no display, no Qt platform chosen.
for p in teskmgrc teskmgru teskdiag teskcnfg; do
  P=${p^^}
  check "$p --version" 0 "^$P\$" "/usr/bin/$p" --version
  check "$p --help" 0 "^Usage: $p" "/usr/bin/$p" --help
  check "$p --help (Japanese)" 0 "使い方" "${P}_LANGUAGE=ja" "/usr/bin/$p" --help
  # The Japanese version text carries the title the menu shows.
  title_ja=$(sed -n 's/^Name\[ja\]=//p' "$root/usr/share/applications/$p.desktop")
  check "$p --version (Japanese)" 0 "^$title_ja\$" "${P}_LANGUAGE=japanese" "/usr/bin/$p" --version
done
check "teskstat --help" 0 "^Usage: teskstat" /usr/bin/teskstat --help
check "teskstat metrics through the installed exporter" 0 "^tesk_up 0$" \
  /usr/bin/teskstat --server 127.0.0.1 --port 1 --timeout 2 metrics

# Manual pages: man finds each in both languages and shows it without a warning.
apt_in_root install man-db bash-completion >/dev/null
cat >"$root/tmp/man-check.sh" <<'EOF'
#!/bin/sh
# man-check.sh PROGRAM [MAN-SWITCHES]: the page as man shows it (overstriking removed),
# or man's warnings and exit 1.
program=$1
shift
err=$(MANWIDTH=80 man --warnings=w "$@" "$program" 2>&1 >/dev/null)
[ -z "$err" ] || { echo "$err"; exit 1; }
MANWIDTH=80 man "$@" "$program" | sed 's/.\x08//g'
EOF
chmod +x "$root/tmp/man-check.sh"
for p in teskmgrc teskmgru teskdiag teskcnfg teskstat; do
  check "man $p" 0 "^NAME\$" /tmp/man-check.sh "$p"
  check "man $p (Japanese)" 0 "^名前\$" /tmp/man-check.sh "$p" -L ja
done

# Completion: bash-completion loads teskstat's on first use; it completes the subcommands
# and, asking the simulator, the names of the applications.
cp "$build/sim/licsim" "$build/sim/sample.json" "$root/tmp/"
cat >"$root/tmp/completion-check.sh" <<'EOF'
#!/bin/bash
# Starts licsim on a free port of 127.0.0.1, points the suite at it and completes
# "teskstat " and "teskstat options D" as bash-completion would.
/tmp/licsim --port 0 --data /tmp/sample.json >/tmp/licsim.out 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null' EXIT
port=
for _ in $(seq 50); do
  port=$(sed -n 's/^licsim ready port=//p' /tmp/licsim.out)
  [ -n "$port" ] && break
  sleep 0.1
done
printf 'server: 127.0.0.1\nport: %s\n' "$port" >/tmp/check.conf
printf 'client-config=/tmp/check.conf\n' >/tmp/check-setting
export TESK_MACHINE_CONFIG=/tmp/check-setting
source /usr/share/bash-completion/bash_completion
__load_completion teskstat || exit 1
complete -p teskstat
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _teskstat
  echo "$* -> ${COMPREPLY[*]}"
}
complete_words teskstat ''
complete_words teskstat options D
EOF
chmod +x "$root/tmp/completion-check.sh"
check "bash-completion loads the completion of teskstat" 0 \
  "^complete -F _teskstat teskstat\$" /tmp/completion-check.sh
check "completion of the subcommands of teskstat" 0 "^teskstat  -> apps options .*release" \
  /tmp/completion-check.sh
check "completion of an application name the server lists" 0 \
  "^teskstat options D -> Drafting Studio\$" /tmp/completion-check.sh

# Window-less runs and the start of each menu entry, on the offscreen platform.
check "teskdiag report, every inspection off" 3 "every inspection is switched off" \
  /usr/bin/teskdiag --report --no-type --no-connect --no-license 127.0.0.1
check "teskdiag report, no server on 127.0.0.1 port 1" 2 "Error" \
  /usr/bin/teskdiag --report --no-connect --no-license 127.0.0.1 1
check "teskcnfg without arguments ends at once" 0 "" QT_QPA_PLATFORM=offscreen /usr/bin/teskcnfg
for entry in "$root"/usr/share/applications/tesk*.desktop; do
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  # Still running after 5 s (timeout's 124): the main window is up and waiting.
  check "menu entry $(basename "$entry"): $exec_line" 124 "" \
    QT_QPA_PLATFORM=offscreen timeout 5 sh -c "cd / && exec $exec_line"
done

# Siblings: teskmgrc under a virtual X server starts teskdiag from /usr/bin.
apt_in_root install xvfb xauth xdotool >/dev/null
cat >"$root/tmp/sibling-check.sh" <<'EOF'
#!/bin/sh
# Run under xvfb-run: starts teskmgrc from its installed place, presses the Server
# Diagnosis button of the page it opens on (Alt+D) and names the child it started.
cd /
/usr/bin/teskmgrc &
pid=$!
children() {
  for s in /proc/[0-9]*/stat; do
    set -- $(cat "$s" 2>/dev/null) && [ "$4" = "$pid" ] && echo "$1"
  done
}
win=
i=0
while [ $i -lt 60 ] && [ -z "$win" ]; do
  sleep 0.25
  win=$(xdotool search --onlyvisible --name 'Client Management Utility' 2>/dev/null | head -n 1)
  i=$((i + 1))
done
child=
if [ -n "$win" ]; then
  xdotool windowfocus --sync "$win"
  sleep 0.5
  xdotool key --clearmodifiers alt+d
  i=0
  while [ $i -lt 60 ] && [ -z "$child" ]; do
    sleep 0.25
    child=$(children | head -n 1)
    i=$((i + 1))
  done
else
  echo "teskmgrc: no window"
fi
if [ -n "$child" ]; then
  echo "sibling: $(readlink "/proc/$child/exe")"
  kill "$child"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$child" ]
EOF
chmod +x "$root/tmp/sibling-check.sh"
check "teskmgrc starts its sibling teskdiag from /usr/bin" 0 "^sibling: /usr/bin/teskdiag\$" \
  xvfb-run -a /tmp/sibling-check.sh

unmount_all
if [ "$failures" -ne 0 ]; then
  echo "debootstrap-check: $failures check(s) failed"
  exit 1
fi
echo "debootstrap-check: lintian is clean; the package installs; every program starts, every manual page shows, the completion completes"
