#!/bin/bash
# demo-package.sh BIN DEMO: the demo's simulated adapters and unpacked package, from the programs in
# BIN: DEMO/store holds one adapter of each family, DEMO/env the "hba.conf" and sysfs tree naming them,
# DEMO/package the programs, libraries, "reference.xml", "agent.properties" and the enciphered
# "adapters.properties" with one row per adapter model of the store.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: demo-package.sh BIN DEMO" >&2; exit 2; }
bin=$1
demo=$2
rm -rf "$demo"
mkdir -p "$demo/package"
store=$demo/store
sim() { "$bin/vaduderi-sim" --store "$store" "$@"; }

sim create
for preset in $(sim presets | awk '{print $1}'); do sim add "$preset" >/dev/null; done
# The second Corsac-family adapter has no online update: it is written offline into image set 1.
sim set-adapter "$(sim show | awk '/^adapter [0-9]+: suvanto,/ { sub(":", "", $2); print $2 }')" flash_capabilities 0
sim hba-env "$demo/env" "$bin/libvaduderi.so" >/dev/null

pkg=$demo/package
cp "$bin/corvexflash" "$bin/fwcomponent" "$bin/libkrcoutil.so" "$bin/libvaduderi.so" "$pkg/"
sim templates "$pkg"
# A multiboot image per multiboot family, the boot-code or whole image of the older ones and the
# version-control file "corvexflash.properties". The default update writes the boot-code and
# whole-image paths (presets fc2g and fc2g-flash), the single-bank multiboot families, the Corsac
# adapters (online and offline) and the Tove adapter online; the other presets keep their versions.
current=fc1g,fc4g-embedded,fc4g,fc8g,belmaro,ondra
sim package "$pkg" --current "$current"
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
  }' props="$demo/adapters.plain" xml="$demo/devices.xml"
{ echo '<?xml version="1.0"?>'; echo '<zbmgr_fchba_reference>'; echo '  <devices>'
  cat "$demo/devices.xml"; echo '  </devices>'; echo '</zbmgr_fchba_reference>'; } > "$pkg/reference.xml"

# The adapter property file ships enciphered under the settings' 34-character key.
key=$(head -c 17 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "node.agent.adapter.properties.key=$key" > "$pkg/agent.properties"
"$bin/propcrypt" "$pkg/agent.properties" "$demo/adapters.plain" "$pkg/adapters.properties"
