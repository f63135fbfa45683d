#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix, and checks that the moved
# programs still find their files: zendro solves a model, the kelvane program's solver worker
# solves it too, and no path of the build or source tree is compiled into them.
# usage: relocated_install.sh BUILD_DIR SOURCE_DIR WORKER_SOLVE VERSION
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") worker_solve=$3 version=$4
model=$source/tests/models/e2e/knapsack_mip.mod
data=$source/tests/models/e2e/knapsack_mip.dat
objective=23.0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/first" --strip >/dev/null
prefix="$scratch/moved prefix"
mv "$scratch/first" "$prefix"

for file in bin/kelvane bin/zendro share/kelvane/python/run_program.py \
  share/kelvane/python/gurobipy_highs.py share/kelvane/help/index.html \
  share/icons/hicolor/64x64/apps/kelvane.png share/applications/kelvane.desktop \
  share/man/man1/kelvane.1.gz share/man/man1/zendro.1.gz share/doc/kelvane/copyright; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
desktop-file-validate "$prefix/share/applications/kelvane.desktop" ||
  fail "the desktop entry is not valid"

for program in kelvane zendro; do
  for tree in "$build" "$source"; do
    ! grep -qaF "$tree" "$prefix/bin/$program" || fail "$program has the path $tree compiled in"
  done
done

[ "$("$prefix/bin/zendro" --version)" = "zendro $version" ] || fail "zendro --version"

if compgen -G "$build/lib/kelvane/python/gurobipy_highs_native.*.so" >/dev/null; then
  /usr/bin/python3 -B "$source/tests/install/layer_has_native_parts.py" \
    "$prefix/share/kelvane/python/gurobipy_highs.py" ||
    fail "the moved layer does not load its native parts"
fi

solved=$("$prefix/bin/zendro" solve "$model" "$data" --solver scipy) ||
  fail "zendro solve: $solved"
grep -qx "Objective: $objective" <<<"$solved" || fail "zendro solve printed: $solved"

answer=$("$worker_solve" "$prefix/bin/kelvane" "$model" "$data" scipy) ||
  fail "the worker answered: $answer"
grep -qF "'objective_value': $objective" <<<"$answer" || fail "the worker answered: $answer"
echo "the moved install solves through zendro and through the kelvane worker"
