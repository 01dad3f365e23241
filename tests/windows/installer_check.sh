#!/usr/bin/env bash
# The installer, silently, under Wine (inside scripts/lib/wine-session): the
# files, the Start-menu entry and the uninstall entry appear; the uninstaller
# takes them away with the Run key, and the stored key, the settings and the
# answers' history only when asked. A running Pelkora is asked to quit first:
# an upgrade replaces its files and starts it again, an uninstall leaves
# nothing running; also while it waits on its question about a missing web
# view runtime.
#   installer_check.sh SETUP.EXE KEY_PROBE.EXE INSTANCE_PROBE.EXE STAND_IN_RUNTIME_DIR
set -euo pipefail
setup=$1 probe=$2 instance=$3
# The real program needs a web view runtime to stay up: a stand-in that never
# finishes starting (tests/windows/runtime/), which every program started from
# here inherits, the installer's restart included.
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(winepath -w "$4")
export WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
app_id=lt.pelkora.Pelkora
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

fail() { echo "installer_check: $*" >&2; exit 1; }
unix_path() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
has_reg() { wine reg query "$@" >/dev/null 2>&1; }
gone_within() {  # the uninstaller runs on from a copy of itself
  for _ in $(seq 300); do [[ ! -e "$1" ]] && return 0; sleep 0.1; done
  return 1
}

dir="$(unix_path '%LOCALAPPDATA%')/Programs/Pelkora"
web_data="$(unix_path '%LOCALAPPDATA%')/lt.pelkora.Pelkora/WebView2"
settings="$(unix_path '%APPDATA%')/lt.pelkora.Pelkora/settings.json"
history="$(unix_path '%LOCALAPPDATA%')/Pelkora/history.sqlite3"
menu="$(unix_path '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/Pelkora.lnk"

install() {
  wine "$setup" /S
  for f in pelkora.exe pelkora-cli.exe e_sqlite3.dll uninstall.exe; do
    [[ -f "$dir/$f" ]] || fail "$f not installed in $dir"
  done
  [[ -f "$menu" ]] || fail "no Start-menu entry"
  has_reg "$uninstall_key" /v UninstallString || fail "no uninstall entry"
  wine reg add "$run_key" /v "$app_id" /d "\"C:\\x\\pelkora.exe\"" /f >/dev/null 2>&1
  wine "$probe" put || fail "cannot store a probe key"
  mkdir -p "$web_data/EBWebView" "$(dirname "$settings")" "$(dirname "$history")"
  echo '{}' >"$settings"
  [[ -f "$history" ]] || : >"$history"
}

uninstall() {
  wine "$dir/uninstall.exe" /S "$@"
  gone_within "$dir/pelkora.exe" || fail "pelkora.exe still there"
  gone_within "$dir/uninstall.exe" || fail "uninstall.exe still there"
  [[ ! -e "$dir/e_sqlite3.dll" ]] || fail "e_sqlite3.dll left behind"
  [[ ! -e "$menu" ]] || fail "Start-menu entry left behind"
  ! has_reg "$uninstall_key" || fail "uninstall entry left behind"
  ! has_reg "$run_key" /v "$app_id" || fail "Run key value left behind"
  [[ ! -e "$web_data" ]] || fail "the web views' data outlived the uninstall"
}

running() { local n=0; wine "$instance" count || n=$?; echo "$n"; }

install
uninstall
wine "$probe" has || fail "a silent uninstall removed the stored key"
[[ -f "$history" ]] || fail "a silent uninstall removed the answers' history"
[[ -f "$settings" ]] || fail "a silent uninstall removed the settings"

# An upgrade over a running copy.
install
wine "$dir/pelkora.exe" >/dev/null 2>&1 &
old=$!
wine "$instance" listening || fail "the installed program did not start"
touch -d 2000-01-01 "$dir/pelkora.exe"
wine "$setup" /S || fail "the upgrade failed over the running program"
[[ $(stat -c %Y "$dir/pelkora.exe") -gt 946771200 ]] || fail "the upgrade left the old pelkora.exe"
for _ in $(seq 100); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$old" 2>/dev/null || fail "the old copy still runs after the upgrade"
wine "$instance" listening || fail "the upgrade did not start the new copy"
[[ $(running) == 1 ]] || fail "$(running) copies run after the upgrade"
# Uninstalled while it runs: nothing of it stays.
uninstall
wine "$instance" gone || fail "pelkora.exe still runs after the uninstall"
gone_within "$dir" || fail "the install folder outlived the uninstall"
wait "$old" 2>/dev/null || true

# A copy started without the web view runtime asks the user about it; while
# it waits for the answer it still listens, so an upgrade run meanwhile asks
# it to quit and goes on.
install
env -u WEBVIEW2_BROWSER_EXECUTABLE_FOLDER wine "$dir/pelkora.exe" >/dev/null 2>&1 &
asking=$!
wine "$instance" listening || fail "a copy asking for the web view runtime does not listen"
wine "$setup" /S || fail "the upgrade failed over the copy asking for the runtime"
for _ in $(seq 100); do kill -0 "$asking" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$asking" 2>/dev/null || fail "the copy asking for the runtime still runs after the upgrade"
wait "$asking" 2>/dev/null || true
uninstall
wine "$instance" gone || fail "pelkora.exe still runs after the uninstall"

install
uninstall /DELETEKEY /DELETESETTINGS
! wine "$probe" has || fail "the stored key outlived /DELETEKEY"
[[ ! -e "$settings" ]] || fail "the settings outlived /DELETESETTINGS"
[[ ! -e "$history" ]] || fail "the answers' history outlived /DELETESETTINGS"
echo "installer_check: passed"
