// The simulated SAN of one port: <store>/san/<instance>.txt, "key = value" per line ('#' starts a
// comment line), and the dumps <store>/san/<instance>.fwdump and <instance>.mpidump.
//
// target.N.node, target.N.port      WWNs as 16 hex digits, ':' allowed between bytes
// target.N.portid, target.N.loop    24-bit port ID (6 hex digits), loop ID
// target.N.type                     fcp or nvme
// target.N.db, target.N.control     port-database modes listing the target (default 7), control flags
// target.N.lun.L.blocks             number of blocks (capacity past 32 bits answers READ CAPACITY(16))
// target.N.lun.L.block_size, .serial, .wwuln (hex), .peripheral, .os (OS device name)
// target.N.lun.L.tur                TEST UNIT READY answers in turn, the last repeats: ok, busy, or
//                                   KEY/ASC/ASCQ (hex) of a check condition; .tur_used counts them
// target.N.lun.L.fo                 the driver's failover byte of the LUN (default 0x80, enabled)
// fo.params                         the driver's 64 failover parameter bytes (hex)
// events                            pending asynchronous event codes, drained by SDGetAen
// sfp.a0, sfp.a2                    SFP pages (hex, up to 256 bytes each)
// fabric.switches                   WWN/DOMAIN,... interconnect elements and their domain IDs
// fabric.port_name                  the fabric port name answered to GFPN_ID and GPN_ID
// fabric.paths                      number of paths a fabric trace route answers
// rdp                               RDP answer (hex)
// privstats                         private statistics counters, comma-separated
// qos.enable, qos.<WWPN>            LUN QoS switch and the 256 QoS bytes of a target (hex)
#ifndef VADUDERI_SAN_STORE_H
#define VADUDERI_SAN_STORE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vsim {

using SanValues = std::map<std::string, std::string>;

std::string sanPath(const std::string &storeDir, uint32_t instance);
std::string sanDumpPath(const std::string &storeDir, uint32_t instance, const std::string &kind);
// False only for an unreadable file; a missing file is an empty SAN.
bool readSan(const std::string &path, SanValues &values);
bool writeSan(const std::string &path, const SanValues &values);

// Field readers; false for a missing or malformed value.
bool sanNumber(const SanValues &values, const std::string &key, uint64_t &number);
bool sanHex(const SanValues &values, const std::string &key, std::vector<uint8_t> &bytes);
bool sanWwn(const std::string &text, uint8_t *wwn);
std::vector<std::string> sanList(const SanValues &values, const std::string &key);
std::string sanWwnText(const uint8_t *wwn);

}  // namespace vsim

#endif
