#!/usr/bin/env bash
# Builds the Debian package and checks its files (exactly the installed layout, no test
# programs and no bytecode), that the layer in it loads its native parts, its dependencies (the
# libraries' packages and the Python it runs), and that lintian finds no error or warning.
# usage: debian_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" ||
  fail "cpack: $(cat "$scratch/cpack.log")"
package=$scratch/kelvane_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || fail "no $package: $(ls "$scratch")"

expected=(
  ./usr/bin/kelvane ./usr/bin/zendro
  ./usr/share/applications/kelvane.desktop
  ./usr/share/icons/hicolor/64x64/apps/kelvane.png
  ./usr/share/man/man1/kelvane.1.gz ./usr/share/man/man1/zendro.1.gz
  ./usr/share/doc/kelvane/copyright ./usr/share/doc/kelvane/changelog.gz
)
for page in "$source"/docs/*.html; do
  expected+=("./usr/share/kelvane/help/$(basename "$page")")
done
# The runner beside its sources and the HiGHS layer, which the build joins from its stage files.
for layer in "$source"/zendro/python/*.py gurobipy_highs.py; do
  expected+=("./usr/share/kelvane/python/$(basename "$layer")")
done
natives=("$build"/lib/kelvane/python/gurobipy_highs_native.*.so)
for native in "${natives[@]}"; do
  [ ! -e "$native" ] || expected+=("./usr/lib/kelvane/python/$(basename "$native")")
done
files=$(dpkg-deb -c "$package" | awk '$1 ~ /^-/ { print $6 }' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$files" = "$wanted" ] || fail "package files differ:
$(diff <(echo "$wanted") <(echo "$files"))"

[ "$(dpkg-deb -f "$package" Package)" = kelvane ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$package" Depends)
entries=$(sed 's/, /\n/g' <<<"$depends")
for dependency in libc6 libstdc++6 libtcl8.6 libtk8.6 python3-numpy python3-scipy; do
  sed 's/ (.*//' <<<"$entries" | grep -qxF "$dependency" || fail "no $dependency in: $depends"
done
grep -qxF "python3 (>= 3.11)" <<<"$entries" || fail "no python3 (>= 3.11) in: $depends"

# The layer compiled on installation, and its compiled files removed before removal.
scripts=$(dpkg-deb -I "$package")
for script in postinst prerm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " <<<"$scripts" ||
    fail "no executable $script in: $scripts"
done

if [ -e "${natives[0]}" ]; then
  dpkg-deb -x "$package" "$scratch/root"
  /usr/bin/python3 -B "$source/tests/install/layer_has_native_parts.py" \
    "$scratch/root/usr/share/kelvane/python/gurobipy_highs.py" ||
    fail "the packaged layer does not load its native parts"
fi

report=$(lintian --fail-on error,warning "$package" 2>&1) ||
  fail "lintian finds errors or warnings in the package:
$report"
echo "kelvane_${version} holds the installed layout, passes lintian and depends on: $depends"
