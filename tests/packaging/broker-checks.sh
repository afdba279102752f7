# What the checks of the shipped broker configuration share; sourced, not run.
#   broker_prepare ARGS...   skips (77) without mosquitto, its clients or openssl; makes a
#                            private folder $dir (removed at exit) and the example in it
#                            (scripts/example-broker ARGS); sets $plain, $tls, $web,
#                            $operators, $operators_tls
#   broker_start [CONF]      starts mosquitto on $dir/mosquitto.conf (or CONF), waits
#                            until every listener of $dir/ports listens; sets $broker
#   started PID              remembers a child, ended (and resumed first) at exit
#   password USER            the account's password
#   as USER COMMAND...       a mosquitto client logged in as USER ("": anonymous), the
#                            password in the clients' options file, never in argv
#   options_of USER          that options folder, for XDG_CONFIG_HOME (made once)
#   peak_kb                  the broker's peak resident memory (VmHWM) in kB
#   fail TEXT                says TEXT and marks the check failed ($status)
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mosquitto=$(PATH=$PATH:/usr/sbin:/sbin command -v mosquitto || true)
status=0
dir=
broker=
children=()

fail() {
  echo "$1"
  status=1
}

broker_cleanup() {
  local pid
  for pid in "${children[@]}" $broker; do
    kill -CONT "$pid" 2>/dev/null || true
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
  done
  [[ -n $dir ]] && rm -rf "$dir"
  return 0
}

broker_prepare() {
  local tool
  for tool in mosquitto_sub mosquitto_pub mosquitto_passwd openssl; do
    command -v "$tool" >/dev/null || mosquitto=
  done
  [[ -n $mosquitto ]] || { echo "mosquitto, its clients or openssl is missing: skipped"; exit 77; }
  dir=$(mktemp -d "${TMPDIR:-/tmp}/glzp-broker-check.XXXXXX")
  trap broker_cleanup EXIT
  "$source_dir/scripts/example-broker" "$dir" "$@"
  # shellcheck disable=SC1091
  source "$dir/ports"
}

listening() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

broker_start() {
  local conf=${1:-$dir/mosquitto.conf} port ready
  "$mosquitto" -c "$conf" >"$dir/mosquitto.log" 2>&1 </dev/null &
  broker=$!
  for _ in $(seq 100); do
    ready=1
    for port in "$plain" "$tls" "$web" "${operators:-0}" "${operators_tls:-0}"; do
      [[ $port == 0 ]] || listening "$port" || ready=
    done
    [[ -n $ready ]] && return 0
    kill -0 "$broker" 2>/dev/null || break
    sleep 0.1
  done
  echo "the broker did not start:"
  cat "$dir/mosquitto.log"
  exit 1
}

started() {
  children+=("$1")
}

password() {
  cat "$dir/$1.password"
}

options_of() {
  local config=$dir/options-${1:-anonymous} tool
  if [[ ! -d $config ]]; then
    mkdir -m 700 "$config"
    if [[ -n $1 ]]; then
      for tool in mosquitto_sub mosquitto_pub; do
        printf -- '-u %s\n-P %s\n' "$1" "$(password "$1")" >"$config/$tool"
      done
    fi
  fi
  echo "$config"
}

as() {
  local config
  config=$(options_of "$1")
  shift
  XDG_CONFIG_HOME=$config "$@"
}

peak_kb() {
  awk '/^VmHWM:/ { print $2 }' "/proc/$broker/status"
}
