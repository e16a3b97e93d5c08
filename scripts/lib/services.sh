# Shell functions that start and stop the services of the tests and the demo, each in a
# throwaway home so nothing of the machine's own user is touched. Source this file.
#
#   hw_services_home DIR       HOME and the XDG folders under DIR (created), DISPLAY unset
#   hw_keyring_start           GNOME Keyring's secrets component, login collection unlocked
#                              (run inside a private D-Bus session: dbus-run-session)
#   hw_keyring_stop
#   hw_emulator_start          the local authentication emulator on a free loopback port;
#                              exports FIREBASE_AUTH_EMULATOR_HOST and HW_EMULATOR_PROJECT
#   hw_emulator_stop
#   hw_emulator_seed_user UID EMAIL PASSWORD [DISPLAY_NAME]
#                              adds (or replaces) an e-mail user in the emulator
#   hw_keychain_store_credentials EMAIL PASSWORD
#                              stores the app's shared e-mail credentials in the keyring
#   hw_emulator_service_config FILE
#                              writes a service configuration for the emulator's project
#                              to FILE and exports HEARTWELL_SERVICE_CONFIG
#
# Logs go to $HW_SERVICES_LOG_DIR (default: DIR/logs).

hw_services_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HW_EMULATOR_PROJECT=${HW_EMULATOR_PROJECT:-demo-heartwell}

hw_log() { echo "services: $*" >&2; }

hw_services_home() {
  local dir=$1
  mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/run" "$dir/logs"
  chmod 700 "$dir/run"
  export HOME="$dir/home"
  export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
  export XDG_RUNTIME_DIR="$dir/run"
  export HW_SERVICES_LOG_DIR=${HW_SERVICES_LOG_DIR:-$dir/logs}
  unset DISPLAY WAYLAND_DISPLAY
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
hw_wait_for() {
  local tenths=$1
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

hw_secrets_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true
}

hw_login_unlocked() {
  gdbus call --session --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets/collection/login \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked |
    grep -q false
}

hw_keyring_start() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    hw_log "no D-Bus session: run inside dbus-run-session"
    return 1
  fi
  # A new random password for a keyring that lives as long as this run.
  local password
  password=$(head -c 18 /dev/urandom | base64)
  printf '%s' "$password" |
    gnome-keyring-daemon --replace --unlock --components=secrets \
      >"$HW_SERVICES_LOG_DIR/keyring.env" 2>"$HW_SERVICES_LOG_DIR/keyring.log"
  unset password
  # The daemon may answer before it owns the name or has unlocked the collection.
  if ! hw_wait_for 100 hw_secrets_owned; then
    hw_log "the keyring did not take org.freedesktop.secrets"
    return 1
  fi
  if ! hw_wait_for 100 hw_login_unlocked; then
    hw_log "the keyring's login collection stayed locked"
    return 1
  fi
  HW_KEYRING_PID=$(gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
    sed -E 's/^\(uint32 ([0-9]+),\)$/\1/')
  export HW_KEYRING_PID
  export HW_TEST_KEYRING=1
}

hw_keyring_stop() {
  if [ -n "${HW_KEYRING_PID:-}" ]; then
    kill "$HW_KEYRING_PID" 2>/dev/null || true
    unset HW_KEYRING_PID
  fi
  unset HW_TEST_KEYRING
}

# A TCP port on 127.0.0.1 that nothing listens on now.
hw_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

hw_emulator_ready() {
  curl -sf --max-time 2 "http://$FIREBASE_AUTH_EMULATOR_HOST/" | grep -Eq '"ready": *true'
}

hw_emulator_start() {
  local firebase="$hw_services_root/tools/node_modules/.bin/firebase"
  if [ ! -x "$firebase" ]; then
    hw_log "the emulator is not installed (run scripts/install-deps)"
    return 1
  fi
  local dir="$HW_SERVICES_LOG_DIR/emulator"
  mkdir -p "$dir"
  local auth_port hub_port logging_port
  auth_port=$(hw_free_port)
  hub_port=$(hw_free_port)
  logging_port=$(hw_free_port)
  # Loopback only, no UI: without that and CI=true the tool reaches out to the internet.
  cat >"$dir/firebase.json" <<JSON
{
  "emulators": {
    "auth": {"host": "127.0.0.1", "port": $auth_port},
    "hub": {"host": "127.0.0.1", "port": $hub_port},
    "logging": {"host": "127.0.0.1", "port": $logging_port},
    "ui": {"enabled": false},
    "singleProjectMode": true
  }
}
JSON
  export FIREBASE_AUTH_EMULATOR_HOST="127.0.0.1:$auth_port"
  export HW_EMULATOR_PROJECT
  (
    cd "$dir"
    # Its hub locator file goes to the temporary directory: keep it to this run.
    mkdir -p "$dir/tmp"
    export TMPDIR="$dir/tmp"
    export CI=true NO_UPDATE_NOTIFIER=1 FIREBASE_CLI_EXPERIMENTS=
    exec "$firebase" emulators:start --only auth --project "$HW_EMULATOR_PROJECT" \
      --config "$dir/firebase.json" </dev/null >"$HW_SERVICES_LOG_DIR/emulator.log" 2>&1
  ) &
  HW_EMULATOR_PID=$!
  export HW_EMULATOR_PID
  # Usually a few seconds; much longer on a loaded machine.
  if ! hw_wait_for 1800 hw_emulator_ready; then
    hw_log "the emulator did not become ready; its log:"
    tail -n 30 "$HW_SERVICES_LOG_DIR/emulator.log" >&2 || true
    hw_emulator_stop
    return 1
  fi
}

hw_emulator_stop() {
  if [ -n "${HW_EMULATOR_PID:-}" ]; then
    kill -INT "$HW_EMULATOR_PID" 2>/dev/null || true
    local i
    for ((i = 0; i < 100; i++)); do
      kill -0 "$HW_EMULATOR_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$HW_EMULATOR_PID" 2>/dev/null || true
    wait "$HW_EMULATOR_PID" 2>/dev/null || true
    unset HW_EMULATOR_PID
  fi
  unset FIREBASE_AUTH_EMULATOR_HOST
}

# JSON string literal of $1.
hw_json_string() {
  python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"
}

hw_emulator_seed_user() {
  local uid=$1 email=$2 password=$3 name=${4:-}
  local user
  user="{\"localId\": $(hw_json_string "$uid"), \"email\": $(hw_json_string "$email"), \"rawPassword\": $(hw_json_string "$password")"
  [ -n "$name" ] && user+=", \"displayName\": $(hw_json_string "$name")"
  user+="}"
  local answer
  # The password goes through standard input, not the command line.
  answer=$(printf '{"users": [%s], "allowOverwrite": true}' "$user" |
    curl -sS --max-time 10 -X POST \
      -H 'Authorization: Bearer owner' -H 'Content-Type: application/json' --data-binary @- \
      "http://$FIREBASE_AUTH_EMULATOR_HOST/identitytoolkit.googleapis.com/v1/projects/$HW_EMULATOR_PROJECT/accounts:batchCreate") ||
    return 1
  # Per-user failures come back in the answer's "error" list.
  if ! printf '%s' "$answer" |
    python3 -c 'import json, sys; sys.exit(0 if not json.load(sys.stdin).get("error") else 1)'; then
    hw_log "seeding $uid failed: $answer"
    return 1
  fi
}

hw_keychain_store_credentials() {
  local email=$1 password=$2 key value
  for key in KeychainEmailKey KeychainPasswordKey; do
    if [ "$key" = KeychainEmailKey ]; then value=$email; else value=$password; fi
    printf '%s' "$value" | secret-tool store --label="com.lanternfold.vela $key" \
      xdg:schema com.lanternfold.vela.Credential service com.lanternfold.vela \
      account "$key" scope shared accessGroup K7TZ4MP2XD.com.lanternfold.vela || return 1
  done
}

hw_emulator_service_config() {
  local file=$1
  mkdir -p "$(dirname "$file")"
  cat >"$file" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>API_KEY</key>
	<string>emulator-api-key</string>
	<key>PROJECT_ID</key>
	<string>$HW_EMULATOR_PROJECT</string>
</dict>
</plist>
PLIST
  export HEARTWELL_SERVICE_CONFIG="$file"
}
