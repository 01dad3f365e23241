#!/usr/bin/env bash
# The installer, silently, under Wine (inside scripts/lib/wine-session): the
# files, the Start-menu entry and the uninstall entry appear; the uninstaller
# takes them away with the Run key, and the stored key only when asked.
#   installer_check.sh SETUP.EXE KEY_PROBE.EXE
set -euo pipefail
setup=$1 probe=$2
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
menu="$(unix_path '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/Pelkora.lnk"

install() {
  wine "$setup" /S
  for f in pelkora.exe pelkora-cli.exe uninstall.exe; do
    [[ -f "$dir/$f" ]] || fail "$f not installed in $dir"
  done
  [[ -f "$menu" ]] || fail "no Start-menu entry"
  has_reg "$uninstall_key" /v UninstallString || fail "no uninstall entry"
  wine reg add "$run_key" /v "$app_id" /d "\"C:\\x\\pelkora.exe\"" /f >/dev/null 2>&1
  wine "$probe" put || fail "cannot store a probe key"
}

uninstall() {
  wine "$dir/uninstall.exe" /S "$@"
  gone_within "$dir/pelkora.exe" || fail "pelkora.exe still there"
  gone_within "$dir/uninstall.exe" || fail "uninstall.exe still there"
  [[ ! -e "$menu" ]] || fail "Start-menu entry left behind"
  ! has_reg "$uninstall_key" || fail "uninstall entry left behind"
  ! has_reg "$run_key" /v "$app_id" || fail "Run key value left behind"
}

install
uninstall
wine "$probe" has || fail "a silent uninstall removed the stored key"

install
uninstall /DELETEKEY
! wine "$probe" has || fail "the stored key outlived /DELETEKEY"
echo "installer_check: passed"
