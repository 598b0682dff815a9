#!/usr/bin/env bash
# Times a cold CI run: makes a fresh, minimal Debian 12 root with debootstrap
# (from the first Debian archive of this machine's apt sources, whose entries
# it copies, as a new machine would have them), clones the current commit
# into it and runs .ci/run there (or COMMAND, e.g. the README's first line),
# with no caches, as root. Prints the time and the exit status; the whole log
# is ROOT.log.
#   scripts/ci-cold.sh [ROOT [COMMAND]]   (ROOT: default /var/tmp/vantrel-ci-cold)
# ROOT must not exist, or be a root an earlier run of this script made (it
# is replaced); any other folder is left alone.
# Needs root and debootstrap (apt-get install debootstrap). The machine should
# otherwise be idle while it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
target=${1:-/var/tmp/vantrel-ci-cold}
command=${2:-.ci/run}

die() { echo "ci-cold: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null || die "debootstrap not found (apt-get install debootstrap)"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ "$codename" = bookworm ] || die "this machine is not Debian 12"

# The archive of the machine's first binary entry for its release, in either
# format of apt's source lists.
mirror=$(
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v rel="$codename" '
        function flush() { if (isdeb && ours && uri != "") print uri; isdeb = 0; ours = 0; uri = "" }
        /^[[:space:]]*$/ { flush(); next }
        /^[[:space:]]*#/ { next }
        tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1 }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == rel) ours = 1 }
        tolower($1) == "uris:" { uri = $2 }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v rel="$codename" '
        $1 == "deb" {
          i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
          if ($(i + 1) == rel) print $i
        }' "$f"
    done
  } | head -n 1
)
[ -n "$mirror" ] || die "no Debian entry for $codename in the apt sources"

mounted=()
run_pid=""
finish() {
  local m
  # The run is a process group of its own: all of it ends before the
  # unmounting.
  if [ -n "$run_pid" ]; then
    kill -TERM -- "-$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  for m in "${mounted[@]}"; do umount -R "$m" 2>/dev/null || umount -lR "$m" 2>/dev/null || true; done
}
trap finish EXIT
# An interrupted run unmounts too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Marks a root this script made, so that only such a root is ever removed.
marker=.vantrel-ci-cold-root
case $target in /*) ;; *) target=$PWD/$target ;; esac
if [ -e "$target" ]; then
  [ -f "$target/$marker" ] || die "$target exists and was not made by this script; give another ROOT"
  findmnt -rn -o TARGET | grep -qF "$target/" && die "$target still has mounts; unmount them first"
  rm -rf --one-file-system "$target"
fi
echo "ci-cold: debootstrap $codename into $target"
debootstrap --variant=minbase "$codename" "$target" "$mirror" >"$target.debootstrap.log" 2>&1 ||
  { tail -n 20 "$target.debootstrap.log" >&2; die "debootstrap failed"; }
touch "$target/$marker"

# The machine's own source entries, but none that setup.sh added: a new
# machine has only its image's.
rm -f "$target/etc/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  case $(basename "$f") in vantrel-*) continue ;; esac
  cp "$f" "$target$f"
done
cp /etc/resolv.conf /etc/hosts "$target/etc/"
git clone -q "$repo" "$target/root/vantrel-cli"
git -C "$target/root/vantrel-cli" checkout -q "$(git rev-parse HEAD)"

mount -t proc proc "$target/proc" || die "mounting /proc failed"
mounted+=("$target/proc")
for fs in sys dev; do
  mount --rbind "/$fs" "$target/$fs" || die "mounting /$fs failed"
  mounted+=("$target/$fs")
  mount --make-rslave "$target/$fs" || die "making $target/$fs a slave mount failed"
done

echo "ci-cold: running $command in $target (log: $target.log)"
start=$(date +%s)
# In the background, so that a signal to this script is handled at once.
setsid chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/vantrel-cli && eval "$1"' bash "$command" >"$target.log" 2>&1 &
run_pid=$!
status=0
wait "$run_pid" || status=$?
run_pid=""
seconds=$(($(date +%s) - start))
printf 'ci-cold: %s ended with status %d after %d min %02d s\n' "$command" "$status" $((seconds / 60)) $((seconds % 60))
exit "$status"
