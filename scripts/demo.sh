#!/bin/bash
# The main job on simulated adapters: builds the package, creates a store with one adapter
# of each family, lays out an unpacked package directory and runs the programs on it the way
# the update manager does. Everything runs in a private mount namespace (tools/nsrun), so the
# machine's own "/etc", "/var", "/tmp" and "/sys" are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRA_TESTS=OFF -DKESTRA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
bin=$PWD/build/bin
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/package"
store=$demo/store
sim() { "$bin/vaduderi-sim" --store "$store" "$@"; }

echo "== Simulated adapters"
sim create
for preset in $(sim presets | awk '{print $1}'); do sim add "$preset" >/dev/null; done
sim show
sim hba-env "$demo/env" "$bin/libvaduderi.so" >/dev/null

# The package: programs, libraries and the package's property files.
pkg=$demo/package
cp "$bin/corvexflash" "$bin/fwcomponent" "$bin/libkrcoutil.so" "$bin/libvaduderi.so" "$pkg/"
# A multiboot image per multiboot family and the version-control file "corvexflash.properties".
"$bin/vaduderi-sim" package "$pkg"
sim show | awk '
  /^  instance/ {
    for (i = 1; i <= NF; i++) {
      if ($i == "device") device = substr($(i + 1), 3, 4)
      if ($i == "subsystem") { split($(i + 1), ids, "/"); vendor = substr(ids[1], 3); sub(/,$/, "", ids[2]); sub_device = substr(ids[2], 3) }
    }
    model = $5; sub(/,$/, "", model)
    key = vendor "." device "." sub_device
    if (seen[key]++) next
    printf "%s,%s,%s,%s,TRUE\n", "0x" toupper(sub_device), "0x" toupper(vendor), toupper(device), model > props
    printf "    <device>\n      <type value=\"FC HBA\"/>\n      <device_id value=\"%s.%s.%s.%s\"/>\n      <model value=\"%s\"/>\n      <boot value=\"09.00.00\"/>\n      <duration value=\"120\"/>\n    </device>\n", vendor, device, vendor, sub_device, model > xml
  }' props="$pkg/adapters.properties" xml="$demo/devices.xml"
{ echo '<?xml version="1.0"?>'; echo '<zbmgr_fchba_reference>'; echo '  <devices>'
  cat "$demo/devices.xml"; echo '  </devices>'; echo '</zbmgr_fchba_reference>'; } > "$pkg/reference.xml"

# The adapter property file ships enciphered under the settings' 34-character key.
key=$(head -c 17 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "node.agent.adapter.properties.key=$key" > "$pkg/agent.properties"
mv "$pkg/adapters.properties" "$demo/adapters.plain"
"$bin/propcrypt" "$pkg/agent.properties" "$demo/adapters.plain" "$pkg/adapters.properties"

run() {
  "$bin/nsrun" --keep "$demo" --file /etc/hba.conf="$demo/env/hba.conf" --bind "$demo/env/sys:/sys" \
    --setenv VADUDERI_SIM_DIR="$store" --chdir "$pkg" -- "$@"
}

status=0
for op in /l /q; do
  echo; echo "== corvexflash $op"
  run ./corvexflash "$op" || status=$?
  echo "(exit status $status)"; status=0
done
echo; echo "== fwcomponent /d discovery.xml"
run ./fwcomponent /d discovery.xml || status=$?
echo "(exit status $status)"
[ -f "$pkg/discovery.xml" ] && cat "$pkg/discovery.xml"
