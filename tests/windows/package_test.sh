#!/usr/bin/env bash
# What the Windows packages give, checked under Wine:
#   zip        the portable zip, unpacked with a settings file beside the exe,
#              sends its first list request byte for byte as the Linux client
#              does with the same settings
#   installer  the installer installs silently into Program Files with a
#              Start-menu entry and an entry under Add/Remove Programs; the
#              installed client starts on its per-user settings file; the
#              uninstaller removes it all
#   package_test.sh CHECK BUILD_DIR WINE LINUX_CLIENT
set -euo pipefail
check=$1 build=$2 wine=$3 linux_client=$4
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Makes the package of GENERATOR (ZIP or NSIS) in $scratch/packages.
make_package() {  # make_package GENERATOR
  cpack --config "$build/CPackConfig.cmake" -G "$1" -B "$scratch/packages" >/dev/null
}

# Starts a listener that keeps the first request it gets in FILE; sets $port.
listen_for_first_request() {  # listen_for_first_request FILE
  coproc LISTENER { python3 "$here/first_request.py" "$1" 180; }
  pids+=("$LISTENER_PID")
  read -r port <&"${LISTENER[0]}"
}

# Runs a client (a command) until the listener has its first request.
first_request_of() {  # first_request_of FILE COMMAND...
  local file=$1
  shift
  listen_for_first_request "$file"
  write_settings
  "$@" >"$scratch/client.log" 2>&1 &
  local client=$!
  pids+=("$client")
  wait "$LISTENER_PID" || fail "no request came ($(cat "$scratch/client.log"))"
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  # Each run has a listener of its own: its port is taken out of the bytes.
  sed -i "s/127\.0\.0\.1:$port/127.0.0.1:PORT/" "$file"
}

# The settings file the client at $settings reads: this listener, and a
# player path that exists ($player).
write_settings() {
  printf '[System]\r\nHost=127.0.0.1\r\nPort=%s\r\nVLCPort=40005\r\nVLCPath=%s\r\nActivePage=0\r\n' \
    "$port" "$player" >"$settings"
}

# Runs a Windows program under Wine and prints what it wrote, through a file:
# processes Wine starts on the way must not hold a pipe of ours open.
win() {
  local status=0
  "$wine" "$@" >"$scratch/wine.out" 2>"$scratch/wine.err" || status=$?
  tr -d '\r' <"$scratch/wine.out"
  return $status
}

windows_path() {  # the Windows form of a path on this machine
  echo "Z:${1//\//\\}"
}

case $check in
  zip)
    make_package ZIP
    zip=$(ls "$scratch"/packages/TavelinClient-*-windows-x64.zip)
    (cd "$scratch" && unzip -q "$zip")
    folder=$(ls -d "$scratch"/TavelinClient-*-windows-x64)
    for f in TavelinClient.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libqt6keychain.dll \
      libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll \
      styles/qwindowsvistastyle.dll README.txt; do
      [ -f "$folder/$f" ] || fail "the zip has no $f"
    done
    settings="$folder/TavelinClient.ini"
    player=$(windows_path "$folder/TavelinClient.exe")
    first_request_of "$scratch/windows.request" "$wine" "$folder/TavelinClient.exe" -platform offscreen
    mkdir "$scratch/linux"
    cp "$linux_client" "$scratch/linux/TavelinClient"
    settings="$scratch/linux/TavelinClient.ini"
    player="$scratch/linux/TavelinClient"
    first_request_of "$scratch/linux.request" env QT_QPA_PLATFORM=offscreen \
      "$scratch/linux/TavelinClient"
    echo "--- the Windows client's first request"
    cat -A "$scratch/windows.request"
    cmp "$scratch/windows.request" "$scratch/linux.request" ||
      fail "the Windows client's first request differs from the Linux client's"
    echo "the same bytes as the Linux client's"
    ;;
  installer)
    make_package NSIS
    setup=$(ls "$scratch"/packages/TavelinClient-*-setup.exe)
    win "$setup" /S || fail "the silent install failed"
    installed=$(win cmd /c echo '%ProgramW6432%\TavelinClient')
    unix_installed=$(win winepath -u "$installed")
    for f in TavelinClient.exe Uninstall.exe platforms/qwindows.dll; do
      [ -f "$unix_installed/$f" ] || fail "the installer put no $f into $installed"
    done
    key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavelinClient'
    win reg query "$key" /v UninstallString | grep -q 'Uninstall.exe' ||
      fail "no entry under Add/Remove Programs"
    # (A blank in cmd's argument would come back quoted: the rest is added here.)
    menu="$(win cmd /c echo '%ProgramData%')\Microsoft\Windows\Start Menu\Programs\TavelinClient"
    [ -f "$(win winepath -u "$menu")/TavelinClient.lnk" ] ||
      fail "no Start-menu entry"
    echo "installed into $installed, with a Start-menu entry and an uninstaller"
    # The installed client reads its settings from the per-user folder.
    local_app_data=$(win cmd /c echo '%LOCALAPPDATA%')
    per_user=$(win winepath -u "$local_app_data\\TavelinClient")
    mkdir -p "$per_user"
    settings="$per_user/TavelinClient.ini"
    player="$installed\TavelinClient.exe"
    first_request_of "$scratch/installed.request" "$wine" "$unix_installed/TavelinClient.exe" \
      -platform offscreen
    [ ! -f "$unix_installed/TavelinClient.ini" ] || fail "the installed client wrote beside itself"
    echo "the installed client started on $local_app_data\\TavelinClient\\TavelinClient.ini"
    # The uninstaller copies itself away and removes the folder, then ends.
    win "$unix_installed/Uninstall.exe" /S
    for _ in $(seq 100); do
      [ -e "$unix_installed/TavelinClient.exe" ] || break
      sleep 0.2
    done
    [ ! -e "$unix_installed/TavelinClient.exe" ] || fail "the uninstaller left the client"
    ! win reg query "$key" >/dev/null || fail "the uninstaller left its entry"
    echo "the uninstaller removed the client and its entry"
    ;;
  *)
    echo "usage: package_test.sh zip|installer BUILD_DIR WINE LINUX_CLIENT" >&2
    exit 2
    ;;
esac
