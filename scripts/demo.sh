#!/bin/bash
# The main job on simulated adapters: builds the package, creates a store with one adapter
# of each family, lays out an unpacked package directory and runs the programs on it the way
# the update manager does: the listings, the default update, the listings again and a second
# update that finds the adapters current. Everything runs in a private mount namespace
# (tools/nsrun), so the machine's own "/etc", "/var", "/tmp" and "/sys" are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRA_TESTS=OFF -DKESTRA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
bin=$PWD/build/bin
demo=$PWD/build/demo
store=$demo/store
echo "== Simulated adapters"
bash scripts/demo-package.sh "$bin" "$demo"
"$bin/vaduderi-sim" --store "$store" show
pkg=$demo/package

run() {
  "$bin/nsrun" --keep "$demo" --file /etc/hba.conf="$demo/env/hba.conf" --bind "$demo/env/sys:/sys" \
    --setenv VADUDERI_SIM_DIR="$store" --chdir "$pkg" -- "$@"
}

status=0
for op in /l /i /q /pbc; do
  echo; echo "== corvexflash $op"
  run ./corvexflash "$op" || status=$?
  echo "(exit status $status)"; status=0
done
# The default update (no operation word): the boot-code and whole-image paths write the adapters the
# package offers newer versions for; the listings then show them, and a second run finds nothing to do.
# The template regions (VDX and converged board configurations, preload tables, FC board
# configuration) a run wrote, from the store's journal.
template_writes() {
  "$bin/vaduderi-sim" --store "$store" journal | tail -n +"$1" |
    grep -E 'SDUpdateOptionRom.* region=0x(cf|71|13|107|ba) ' || echo "(none)"
}
echo; echo "== corvexflash (default update)"
journal=$(( $("$bin/vaduderi-sim" --store "$store" journal | wc -l) + 1 ))
run ./corvexflash || status=$?
echo "(exit status $status)"; status=0
echo; echo "== template regions written"
template_writes "$journal"
# The adapter updated offline runs its new image set after a power cycle.
offline=$("$bin/vaduderi-sim" --store "$store" show | awk '/^adapter [0-9]+: suvanto,/ { sub(":", "", $2); print $2 }')
echo; echo "== vaduderi-sim reboot $offline"
"$bin/vaduderi-sim" --store "$store" reboot "$offline"
for op in /q /i /pbc; do
  echo; echo "== corvexflash $op (after the update)"
  run ./corvexflash "$op" || status=$?
  echo "(exit status $status)"; status=0
done
echo; echo "== corvexflash (default update again)"
journal=$(( $("$bin/vaduderi-sim" --store "$store" journal | wc -l) + 1 ))
run ./corvexflash || status=$?
echo "(exit status $status)"; status=0
echo; echo "== template regions written again"
template_writes "$journal"
echo; echo "== fwcomponent /d discovery.xml"
run ./fwcomponent /d discovery.xml || status=$?
echo "(exit status $status)"
[ -f "$pkg/discovery.xml" ] && cat "$pkg/discovery.xml"
