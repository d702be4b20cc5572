/*
 * Carries out the store tool's "san" commands: it edits or prints the key/value file of one port's
 * SAN, or places a dump file for the port. cmdSan checks the instance and picks the action, and
 * the helpers do the file work. Each returns the exit status: 0 for success, 1 for a failure
 * already reported on stderr, 2 for wrong usage, which is returned without a message.
 */
#include "san.h"

#include <cstdio>
#include <fstream>

#include "san_store.h"

namespace vsim {

const char kSanUsage[] =
    "  san INSTANCE set KEY VALUE      set a key of the port's SAN (target.N.*, target.N.lun.L.*,\n"
    "                                  events, sfp.a0, sfp.a2, fabric.*, rdp, privstats, qos.*,\n"
    "                                  dump_as_file); an empty VALUE removes the key\n"
    "  san INSTANCE dump fw|mpi FILE   give the port a firmware or MPI dump with FILE's contents\n"
    "  san INSTANCE show               print the port's SAN\n";

namespace {

const char *const kKeyPrefixes[] = {"target.", "events", "sfp.a0", "sfp.a2", "fabric.", "rdp",
                                    "privstats", "qos.", "dump_as_file"};

int sanFail(const std::string &message) {
    fprintf(stderr, "vaduderi-sim: %s\n", message.c_str());
    return 1;
}

// Tests only the front of the key: "target.3.lun.0" passes through "target.", while plain "target"
// fails because the dot is part of the prefix. A new key family needs an entry in kKeyPrefixes,
// and in the usage text.
bool knownKey(const std::string &key) {
    for (const char *prefix : kKeyPrefixes) {
        if (key.compare(0, std::string(prefix).size(), prefix) == 0) return true;
    }
    return false;
}

int setKey(const std::string &path, const std::string &key, const std::string &value) {
    // Checked before the file is touched, so a mistyped key leaves the SAN as it was.
    if (!knownKey(key)) return sanFail("unknown SAN key " + key);
    SanValues values;
    if (!readSan(path, values)) return sanFail("unreadable SAN file " + path);
    // Erasing a key that is not there does nothing, and the file is still rewritten.
    if (value.empty())
        values.erase(key);
    else
        values[key] = value;
    return writeSan(path, values) ? 0 : sanFail("cannot write " + path);
}

int setDump(const Store &store, uint32_t instance, const std::string &kind, const std::string &file) {
    if (kind != "fw" && kind != "mpi") return 2;
    std::ifstream in(file, std::ios::binary);
    if (!in) return sanFail("cannot read " + file);
    std::string path = sanDumpPath(store.dir(), instance, kind + "dump");
    SanValues values;
    std::string san = sanPath(store.dir(), instance);
    // The values are read and written back unchanged ahead of the dump, so a SAN file that cannot
    // be read or written ends the command before an existing dump is truncated.
    if (!readSan(san, values) || !writeSan(san, values)) return sanFail("cannot write " + san);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Flushing here brings out write errors that buffering would otherwise hide until the stream
    // closes, after the status is returned.
    return out.flush() ? 0 : sanFail("cannot write " + path);
}

}  // namespace

int cmdSan(const Store &store, const std::vector<std::string> &args) {
    uint64_t number = 0;
    if (args.size() < 2 || !parseNumber(args[0], kMaxInstances - 1, number)) return 2;
    uint32_t instance = static_cast<uint32_t>(number);
    if (!store.portExists(instance)) return sanFail("no port " + args[0]);
    std::string path = sanPath(store.dir(), instance);
    if (args[1] == "set" && args.size() == 4) return setKey(path, args[2], args[3]);
    if (args[1] == "dump" && args.size() == 4) return setDump(store, instance, args[2], args[3]);
    if (args[1] == "show" && args.size() == 2) {
        SanValues values;
        if (!readSan(path, values)) return sanFail("unreadable SAN file " + path);
        for (const auto &entry : values) printf("%s = %s\n", entry.first.c_str(), entry.second.c_str());
        return 0;
    }
    return 2;
}

}  // namespace vsim
