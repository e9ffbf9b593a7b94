#!/usr/bin/env bash
# Makes quillora-server_*.deb and quillora_*.deb from the built tree, installs both, starts
# the server as its systemd unit says (systemd need not run: the unit's ExecStart, as the
# unit's user, with the installed settings), asks /health and /health/ready and signs up
# with the keys made at installation, runs the backup as its timer would, stops the server
# with SIGTERM, then purges both packages and checks that the machine is as it was.
#   install-serve-purge.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing packages needs root (CI runs as root)"
    exit 77
fi

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# One run at a time on this machine, whichever checkout it comes from.
exec 9>/run/quillora-package-test.lock
flock -w 240 9 || fail "another run of this test holds /run/quillora-package-test.lock"
# Set while this test has the packages installed; found at the start, it means that an
# earlier run was cut off, and what it left is this test's to remove.
marker=/run/quillora-package-test.installed
work=$(mktemp -d)
server_pid=

# Every trace the packages leave: files, units, their enabled state, the user, overrides.
machine_state() {
    find /etc /lib/systemd /usr/lib/systemd /var/lib/systemd /usr/bin /usr/share/applications \
        /usr/share/icons/hicolor /usr/share/man/man1 /usr/share/doc /var/lib -maxdepth 4 \
        -name '*quillora*' 2>/dev/null | grep -v "^$work" | sort
    getent passwd quillora || true
    getent group quillora || true
    dpkg-statoverride --list | grep quillora || true
}

remove_everything() {
    set +e
    [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null
    dpkg --purge quillora quillora-server >/dev/null 2>&1
    # Purging keeps the store and the user who owns it (a school's data goes only when its
    # operator deletes it); this test removes them itself.
    rm -rf /var/lib/quillora
    getent passwd quillora >/dev/null && userdel quillora
    getent group quillora >/dev/null && groupdel quillora
    rm -f "$marker"
    set -e
}

installed() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q "installed"
}

if [ -e "$marker" ]; then
    echo "removing what a cut-off run left"
    remove_everything
fi
for package in quillora quillora-server; do
    installed "$package" && fail "$package is installed on this machine; this test would remove it"
done
getent passwd quillora >/dev/null && fail "a user quillora exists; this test would remove it"
[ -e /var/lib/quillora ] && fail "/var/lib/quillora exists; this test would remove it"
before=$(machine_state)
trap 'remove_everything; rm -rf "$work"' EXIT

echo "== packages (lintian)"
QUILLORA_BUILD_DIR=$build_dir "$source_dir/scripts/package" --no-build --out "$work"

echo "== install"
touch "$marker"
install=(apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=120
    "$work"/quillora-server_*.deb "$work"/quillora_*.deb)
# Their dependencies are what building needs already: nothing else may come onto the machine.
others=$("${install[@]}" --simulate | sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vx 'quillora\|quillora-server') &&
    fail "installing the packages would also install: $others"
DEBIAN_FRONTEND=noninteractive "${install[@]}" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get could not install the packages"; }
units=(/lib/systemd/system/quillora-server.service /lib/systemd/system/quillora-server-backup.service
    /lib/systemd/system/quillora-server-backup.timer)
systemd-analyze verify "${units[@]}" || fail "systemd-analyze does not accept the units"
# The app starts from its package (its libraries all there) far enough to answer --help.
QT_QPA_PLATFORM=offscreen /usr/bin/quillora --help | grep -q -- --server ||
    fail "the installed app does not start"
[ -f /usr/share/applications/quillora.desktop ] || fail "the app has no menu entry"
[ -f /usr/share/icons/hicolor/256x256/apps/quillora.png ] || fail "the app has no icon"
[ -L /etc/systemd/system/multi-user.target.wants/quillora-server.service ] ||
    fail "the server's unit is not enabled"
[ -L /etc/systemd/system/timers.target.wants/quillora-server-backup.timer ] ||
    fail "the backup timer is not enabled"
for file in /etc/quillora/server.conf /etc/quillora/keys.conf; do
    [ "$(stat -c '%U:%G %a' "$file")" = "root:quillora 640" ] ||
        fail "$file is $(stat -c '%U:%G %a' "$file"), not root:quillora 640"
done
app_id=$(sed -n 's/^app-id = //p' /etc/quillora/keys.conf)
client_key=$(sed -n 's/^client-key = //p' /etc/quillora/keys.conf)
[[ $app_id =~ ^[A-Za-z0-9]{40}$ && $client_key =~ ^[A-Za-z0-9]{40}$ && $app_id != "$client_key" ]] ||
    fail "keys.conf holds no application identifier and client key of 40 letters and digits"

# An upgrade (here the same version again) keeps the keys the school's apps were given.
keys_before=$(cat /etc/quillora/keys.conf)
dpkg -i "$work"/quillora-server_*.deb >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "the package does not install over itself"; }
[ "$(cat /etc/quillora/keys.conf)" = "$keys_before" ] || fail "an upgrade changed the keys"

# What systemd would run, as the unit's user, in a clean environment: the unit's command
# (systemd also turns $$ into $ and %% into %) into run, and as_service_user to run it,
# after any NAME=VALUE settings of the environment.
run=()
unit_command() {
    local line
    line=$(sed -n "s/^$2=//p" "$1" | sed 's/\$\$/$/g; s/%%/%/g')
    [ -n "$line" ] || fail "$1 has no $2"
    eval "run=($line)"
}
service_user() {
    local user
    user=$(sed -n 's/^User=//p' "${units[0]}")
    echo setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs -- \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
}
# shellcheck disable=SC2046 # service_user's words are meant to split
as_service_user() {
    (cd / && umask 0027 && exec $(service_user) "$@")
}

echo "== serve"
unit_command "${units[0]}" ExecStart
# Any free port: the installed settings name 8700, which another program may hold here.
# The subshell becomes the server (exec), so that $! is the server's own process.
# shellcheck disable=SC2046
(cd / && umask 0027 && exec $(service_user) QUILLORA_LISTEN=127.0.0.1:0 "${run[@]}") \
    >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 300); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; fail "the server did not start"; }
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; fail "the server did not start listening in 30 s"; }
[ "$(stat -c %U /var/lib/quillora/store.db)" = quillora ] ||
    fail "the store is not the service user's"

address=http://127.0.0.1:$port
curl -fsS --max-time 10 "$address/health" | grep -q '"ok"' || fail "/health does not answer ok"
ready=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' "$address/health/ready")
[ "$ready" = 200 ] || fail "/health/ready answers $ready: the installed server cannot reach its store"
sign_up() {
    curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -X POST "$address/v1/users" \
        -H "X-Quillora-Application-Id: $app_id" -H "X-Quillora-Client-Key: $1" \
        -H 'Content-Type: application/json' \
        -d '{"username": "teacher@school.example", "password": "a long enough password"}'
}
[ "$(sign_up "$client_key")" = 201 ] || fail "a sign-up with the generated keys is refused"
[ "$(sign_up "${client_key%?}x")" = 401 ] || fail "a sign-up with a wrong client key is let in"

echo "== back up as the timer does"
unit_command "${units[1]}" ExecStart
as_service_user "${run[@]}" || fail "the backup service's command failed"
unit_command "${units[1]}" ExecStartPost
as_service_user "${run[@]}" || fail "the backup service's clean-up failed"
backup=/var/lib/quillora/backups/quillora-$(date +%F).backup
grep -q teacher@school.example "$backup" || fail "$backup does not hold the account"

# Every setting the installed file shows, commented out, is one the server takes as shown.
sed 's/^#\([a-z-]* = \)/\1/' /etc/quillora/server.conf >"$work/every-setting.conf"
(($(grep -c '^[a-z-]* = ' "$work/every-setting.conf") > 20)) || fail "server.conf shows few settings"
/usr/bin/quillora-server check --config "$work/every-setting.conf" ||
    fail "the server refuses a setting that server.conf shows"

echo "== stop"
kill -TERM "$server_pid"
for _ in $(seq 100); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$server_pid" 2>/dev/null && fail "the server did not stop within 10 s of SIGTERM"
status=0
wait "$server_pid" || status=$?
((status == 0)) || { cat "$work/server.log"; fail "the server stopped with status $status"; }
server_pid=

echo "== purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=120 \
    quillora quillora-server >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get could not purge the packages"; }
[ -e /etc/quillora ] && fail "/etc/quillora is left after a purge"
[ -f /var/lib/quillora/store.db ] || fail "a purge removed the school's store"
remove_everything
after=$(machine_state)
[ "$before" = "$after" ] || {
    diff <(echo "$before") <(echo "$after") >&2
    fail "the machine is not as it was"
}
echo "PASSED"
