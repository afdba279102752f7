# A Debian system booted by its own systemd in a container, for the service's checks;
# sourced, not run.
#   container_prepare RELEASE DEB  skips (77) without root, debootstrap, systemd-nspawn or
#                                  nsenter; makes the cached root file system of RELEASE
#                                  once (outside the source tree) and the archives that
#                                  DEB, mosquitto and its clients need in it; sets
#                                  $package, DEB's path inside
#   container_boot                 boots a fresh overlay of that root (nothing of a run
#                                  reaches the cache) with DEB's folder at /srv/glzp and
#                                  no network but its own loopback; sets $leader, PID 1
#                                  inside; skips (77) with the reason where it cannot boot
#   inside COMMAND...              runs COMMAND in every namespace of the container, so
#                                  systemctl, journalctl and the clients talk to its own
#                                  systemd and broker, with a clean environment
#   container_cleanup              powers it off and removes the run's folder (at exit)
cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/glzp
run_dir=
nspawn=
leader=
rootfs=
package_dir=
package=

skip() {
  echo "$1: skipped"
  exit 77
}

container_cleanup() {
  if [[ -n $leader ]] && kill -0 "$nspawn" 2>/dev/null; then
    inside systemctl poweroff >/dev/null 2>&1 || true
    for _ in $(seq 150); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
  fi
  if [[ -n $nspawn ]] && kill -0 "$nspawn" 2>/dev/null; then
    kill -KILL "$nspawn" 2>/dev/null || true
  fi
  if [[ -n $nspawn ]]; then wait "$nspawn" 2>/dev/null || true; fi
  if [[ -n $run_dir ]]; then
    if mountpoint -q "$run_dir/root"; then umount "$run_dir/root" 2>/dev/null || umount -l "$run_dir/root" || true; fi
    rm -rf "$run_dir" || true
  fi
  return 0
}

# A command in the cached root without booting it (apt's lists and archives), on the
# machine's network; what it says is shown when it fails.
in_cache() {
  systemd-nspawn -q -D "$rootfs" --register=no --keep-unit --bind-ro="$package_dir:/srv/glzp" \
    -E DEBIAN_FRONTEND=noninteractive -- "$@" </dev/null >"$cache_dir/last.log" 2>&1 ||
    { grep -v '^Attempted to remove' "$cache_dir/last.log" | tail -3; return 1; }
}

container_prepare() {
  local release=$1 deb=$2 lock tool log
  [[ $(id -u) -eq 0 ]] || skip "a container wants root"
  for tool in debootstrap systemd-nspawn nsenter; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  package_dir=$(cd "$(dirname "$deb")" && pwd)
  package=/srv/glzp/$(basename "$deb")
  rootfs=$cache_dir/rootfs-$release
  mkdir -p "$cache_dir"
  exec {lock}>"$rootfs.lock"
  flock "$lock"
  if [[ ! -f $rootfs/.glzp-rootfs ]]; then
    echo "building the $release root file system in $rootfs (once)"
    rm -rf "$rootfs" "$rootfs.tmp"
    log=$cache_dir/debootstrap-$release.log
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$release" "$rootfs.tmp" \
      "${GLZP_DEBIAN_MIRROR:-http://deb.debian.org/debian}" >"$log" 2>&1 ||
      skip "debootstrap $release failed ($(tail -1 "$log"))"
    # As Debian's installer writes it: names like localhost resolve without a network.
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$rootfs.tmp/etc/hosts"
    mv "$rootfs.tmp" "$rootfs"
    in_cache apt-get -qq update || skip "apt-get update in the $release root failed"
    touch "$rootfs/.glzp-rootfs"
  fi
  # Only what is missing is fetched: nothing on a warm cache. Lists gone stale on the
  # mirror are fetched again once.
  if ! in_cache apt-get -qq install --download-only "$package" mosquitto mosquitto-clients; then
    in_cache apt-get -qq update &&
      in_cache apt-get -qq install --download-only "$package" mosquitto mosquitto-clients ||
      skip "the archives for the package and mosquitto cannot be fetched"
  fi
  # Runs share the cache read-only from here on.
  flock -s "$lock"
}

inside() {
  nsenter -t "$leader" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
    SYSTEMD_COLORS=0 SYSTEMD_PAGER= DEBIAN_FRONTEND=noninteractive "$@"
}

container_boot() {
  local child state
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/glzp-systemd.XXXXXX")
  trap container_cleanup EXIT
  mkdir "$run_dir/upper" "$run_dir/work" "$run_dir/root"
  mount -t overlay overlay -o "lowerdir=$rootfs,upperdir=$run_dir/upper,workdir=$run_dir/work" \
    "$run_dir/root" 2>"$run_dir/mount.log" || skip "no overlay file system: $(cat "$run_dir/mount.log")"
  # A unit's device rule is a BPF program on its cgroup: the container's systemd wants the
  # unified hierarchy (on a hybrid host nspawn mounts the devices controller read-only)
  # and bpf(), which nspawn's own system call filter refuses otherwise. Without either,
  # DevicePolicy and DeviceAllow are silently not enforced.
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn -D "$run_dir/root" -M "glzp-systemd-$$" \
    --boot --keep-unit --register=no --private-network --console=read-only \
    --system-call-filter=bpf --bind-ro="$package_dir:/srv/glzp" \
    >"$run_dir/console.log" 2>&1 </dev/null &
  nspawn=$!
  for _ in $(seq 300); do
    kill -0 "$nspawn" 2>/dev/null || break
    for child in $(ps -o pid= --ppid "$nspawn"); do
      [[ $(awk '/^NSpid:/ { print $NF }' "/proc/$child/status" 2>/dev/null) == 1 ]] && leader=$child
    done
    [[ -n $leader ]] && break
    sleep 0.1
  done
  [[ -n $leader ]] || skip "the container does not start here ($(boot_fault))"
  state=$(timeout 120 nsenter -t "$leader" -a systemctl is-system-running --wait 2>&1) || true
  case $state in
    running) ;;
    degraded) echo "booted, with failed units: $(inside systemctl --failed --no-legend --plain | awk '{ print $1 }' | xargs)" ;;
    *) skip "its systemd does not reach multi-user here (${state:-no answer}; $(boot_fault))" ;;
  esac
}

# The first fault the container's console names, else its last line.
boot_fault() {
  sed 's/\x1b\[[0-9;]*m//g' "$run_dir/console.log" | grep -m1 -iE 'fail|error|refus|denied' ||
    tail -1 "$run_dir/console.log"
}
