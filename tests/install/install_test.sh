#!/usr/bin/env bash
# Checks of what installing gives: the desktop entry and the metadata pass
# their validators, the Debian package holds exactly the expected files, and
# an installed client keeps its settings in the per-user folder.
#   install_test.sh CHECK SOURCE_DIR BUILD_DIR APP_ID
# Exits 77 (a skip for ctest) when a tool the check needs is missing.
set -euo pipefail
check=$1 source_dir=$2 build_dir=$3 app_id=$4

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed (./run test installs it)"; }

scratch=$(mktemp -d /tmp/tavelin-install-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The files installing must give, relative to the root, sorted.
expected_files() {
  printf '%s\n' \
    "usr/bin/TavelinClient" \
    "usr/bin/tavelin-sample-server" \
    "usr/share/applications/$app_id.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "usr/share/metainfo/$app_id.metainfo.xml" | LC_ALL=C sort
}
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

case $check in
  desktop)
    need desktop-file-validate
    out=$(desktop-file-validate "$source_dir/data/$app_id.desktop" 2>&1) || fail "$out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    ;;

  metainfo)
    need appstreamcli
    appstreamcli validate --no-net --explain "$source_dir/data/$app_id.metainfo.xml" ||
      fail "appstreamcli found faults"
    # The metadata names the desktop entry and the icon exists under that name.
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
      "$source_dir/data/$app_id.metainfo.xml" || fail "the metadata does not launch $app_id.desktop"
    grep -qx "Icon=$app_id" "$source_dir/data/$app_id.desktop" || fail "the entry's icon is not $app_id"
    ;;

  package)
    need cpack
    need dpkg-deb
    need dpkg-shlibdeps
    cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log"; fail "cpack failed"; }
    shopt -s nullglob
    debs=("$scratch"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] || fail "expected one package, got: ${debs[*]:-none}"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = tavelin-client ] || fail "wrong package name"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libqt6widgets6 libqt6keychain1 libc6; do
      [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
    done
    # The listing and what unpacking gives agree, and are exactly the files expected.
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
    dpkg -x "$deb" "$scratch/root"
    diff <(expected_files) <(echo "$listed") || fail "the package's listing differs (< expected, > listed)"
    diff <(expected_files) <(files_under "$scratch/root") || fail "the unpacked files differ"
    for exe in TavelinClient tavelin-sample-server; do
      [ -x "$scratch/root/usr/bin/$exe" ] || fail "$exe is not executable"
    done
    "$scratch/root/usr/bin/tavelin-sample-server" --help | grep -q -- --root ||
      fail "the packaged sample server does not run"
    ;;

  installed-settings)
    cmake --install "$build_dir" --prefix "$scratch/usr" >/dev/null
    diff <(expected_files) <(files_under "$scratch") || fail "cmake --install gave other files"
    # The installed client, started and ended by a signal (which saves the
    # settings), writes them into the per-user folder, never beside itself.
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" QT_QPA_PLATFORM=offscreen
    mkdir -p "$HOME"
    "$scratch/usr/bin/TavelinClient" >"$scratch/client.log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      [ -f "$XDG_CONFIG_HOME/TavelinClient/TavelinClient.ini" ] && break
      [ -d "$XDG_CONFIG_HOME/TavelinClient" ] && sleep 0.5 && break
      sleep 0.1
    done
    kill -TERM "$pid"
    wait "$pid" || true
    [ -f "$XDG_CONFIG_HOME/TavelinClient/TavelinClient.ini" ] ||
      { cat "$scratch/client.log"; fail "no settings in the per-user folder"; }
    [ ! -e "$scratch/usr/bin/TavelinClient.ini" ] || fail "settings were written beside the program"
    grep -q '^\[System\]' "$XDG_CONFIG_HOME/TavelinClient/TavelinClient.ini" ||
      fail "the per-user settings file holds no [System] section"
    ;;

  *) fail "unknown check $check" ;;
esac
echo "ok: $check"
