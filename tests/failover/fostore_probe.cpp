// Test entry to the failover persistent store: runs each argument as one command against the
// simulated adapters and prints what it found.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foapi.h"

namespace {

// Open handles by instance number, shared by all commands of one run. Handle fills the map on
// first use, and main closes what is in it at the end.
std::map<SD_UINT32, int> g_handles;

int Handle(SD_UINT32 instance)
{
    auto found = g_handles.find(instance);
    if (found != g_handles.end())
        return found->second;
    int handle = 0;
    SD_UINT32 status = SDOpenDevice(instance, &handle);
    if (status != 0)
        printf("open %u status 0x%x\n", instance, status);
    // The handle is stored even when the open failed, so a failing instance is reported once and
    // not opened again by later commands.
    g_handles[instance] = handle;
    return handle;
}

std::string Hex(const SD_UINT8* bytes, size_t count)
{
    std::string out;
    // Room for two digits and the NUL that snprintf adds.
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

bool ReadHex(const std::string& text, SD_UINT8* out, size_t count)
{
    // Exactly two digits per byte are needed, so a WWN must be 16 characters with no separators;
    // the form with colons has 23 and is turned down before the output is touched.
    if (text.size() != 2 * count)
        return false;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<SD_UINT8>(strtoul(text.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
}

// The port's names; the instance is opened first so that its record is filled.
FOHBADATA Hba(SD_UINT32 instance)
{
    Handle(instance);
    FOHBADATA hba;
    memset(&hba, 0, sizeof(hba));
    memcpy(hba.PortName, api_priv_data[instance].PortWWPN, 8);
    memcpy(hba.NodeName, api_priv_data[instance].NodeWWN, 8);
    return hba;
}

// Two targets: A (LUN-level data in write-luns) and B.
void Target(FOPORTSUMMARYENTRY* entry, SD_UINT8 which, SD_UINT8 targetId)
{
    // The node and port names differ only in their first byte, and the last byte tells the targets
    // apart. With 0xa1 the port name prints as 21000011223344a1, the form that delete-target and
    // lb-set expect as an argument.
    const SD_UINT8 node[8] = {0x20, 0, 0, 0x11, 0x22, 0x33, 0x44, which};
    const SD_UINT8 port[8] = {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, which};
    memcpy(entry->NodeName, node, 8);
    memcpy(entry->PortName, port, 8);
    entry->PortId[0] = 0x01;
    entry->PortId[1] = 0x02;
    entry->PortId[2] = which;
    entry->TargetId = targetId;
    entry->MultipathControl = 0x01;
}

void WriteTargets(SD_UINT32 instance)
{
    // The parentheses after the type make the buffer start out zeroed, so entries beyond the two
    // filled here have a zero port name.
    std::unique_ptr<FOPORTSUMMARYLISTBUFFER> list(new FOPORTSUMMARYLISTBUFFER());
    Target(&list->Entry[0], 0xa1, 1);
    Target(&list->Entry[1], 0xb1, 2);
    list->EntryCount = 2;
    // Hba opens the instance, so the Handle call in the next line finds it in the map.
    FOHBADATA hba = Hba(instance);
    printf("write-targets %u status 0x%x\n", instance, ISDFoSetTargetData(Handle(instance), instance, &hba, list.get(), 1));
}

// Stores LUN data for target A only. Names and target ID repeat those in WriteTargets, so that
// both kinds of data describe the same port.
void WriteLuns(SD_UINT32 instance)
{
    std::unique_ptr<FOLUNDATALIST> list(new FOLUNDATALIST());
    FOPORTSUMMARYENTRY target;
    memset(&target, 0, sizeof(target));
    Target(&target, 0xa1, 1);
    FOEXTERNALLUNDATAENTRY& entry = list->DataEntry[0];
    memcpy(entry.NodeName, target.NodeName, 8);
    memcpy(entry.PortName, target.PortName, 8);
    entry.TargetId = 1;
    // LUNs 3 and 700 get values of their own among the 0xC0 bytes. Read prints just LUNs 0, 3 and
    // 700, so data that came back intact shows as c0, 40 and 80.
    memset(entry.Data, 0xC0, sizeof(entry.Data));
    entry.Data[3] = 0x40;
    entry.Data[700] = 0x80;
    list->EntryCount = 1;
    FOHBADATA hba = Hba(instance);
    printf("write-luns %u status 0x%x\n", instance, ISDFoSetLunData(Handle(instance), instance, &hba, list.get(), 1));
}

// Fetches targets and LUN data separately and joins them by index, so entry i of both lists must
// belong to the same target.
void Read(SD_UINT32 instance)
{
    std::unique_ptr<FOPORTSUMMARYLISTBUFFER> targets(new FOPORTSUMMARYLISTBUFFER());
    std::unique_ptr<FOLUNDATALIST> luns(new FOLUNDATALIST());
    FOHBADATA hba = Hba(instance);
    SD_UINT32 t = ISDFoGetTargetData(Handle(instance), instance, &hba, targets.get(), 1);
    SD_UINT32 l = ISDFoGetLunData(Handle(instance), instance, &hba, luns.get(), 1);
    printf("read %u status 0x%x 0x%x targets %u\n", instance, t, l, targets->EntryCount);
    // The loop covers the whole table instead of stopping at EntryCount, so targets behind an
    // empty slot are printed as well. A zero port name marks a slot as empty.
    for (int i = 0; i < FO_MAX_TARGETS; ++i) {
        const FOPORTSUMMARYENTRY& e = targets->Entry[i];
        static const SD_UINT8 zero[8] = {0};
        if (memcmp(e.PortName, zero, 8) == 0)
            continue;
        const SD_UINT8* data = luns->DataEntry[i].Data;
        printf("target %d node=%s port=%s pid=%s tid=%u path=%u control=%02x lun0=%02x lun3=%02x lun700=%02x\n", i,
               Hex(e.NodeName, 8).c_str(), Hex(e.PortName, 8).c_str(), Hex(e.PortId, 3).c_str(), e.TargetId, e.PathId,
               e.MultipathControl, data[0], data[3], data[700]);
    }
}

// The device and target lists are both 32 names of 8 bytes, so one printer takes the fetching
// function as an argument. Zero names are skipped, which leaves only used entries on the line.
void List(const char* name, SD_UINT32 (*get)(SD_UINT8 (*)[8]))
{
    SD_UINT8 list[32][8];
    SD_UINT32 status = get(list);
    printf("%s status 0x%x", name, status);
    static const SD_UINT8 zero[8] = {0};
    for (int i = 0; i < 32; ++i) {
        if (memcmp(list[i], zero, 8) != 0)
            printf(" %s", Hex(list[i], 8).c_str());
    }
    printf("\n");
}

void Features(SD_UINT32 instance, SD_UINT32 capacity)
{
    // The list ends in a variable number of entries, so raw storage is sized for the header plus
    // the requested capacity.
    std::vector<SD_UINT8> storage(sizeof(FEATURE_GET_LIST) + capacity * sizeof(FEATURE_GET_ENTRY));
    FEATURE_GET_LIST* list = reinterpret_cast<FEATURE_GET_LIST*>(storage.data());
    // The count goes both ways: the capacity on the way in, and the value printed below on the way
    // out. A small capacity on the command line thus tests a list that is too short.
    list->NoOfEntries = capacity;
    SD_UINT32 status = SDGetHbaSupportedFeatureList(Handle(instance), list);
    printf("features status 0x%x entries %u\n", status, list->NoOfEntries);
    // The entries are read only on success; on failure just the status and the count are printed.
    for (SD_UINT32 i = 0; status == 0 && i < list->NoOfEntries; ++i)
        printf("feature %u current %u attribute 0x%x\n", list->Entry[i].Feature, list->Entry[i].Current,
               list->Entry[i].Attribute);
}

void Cat(const std::string& path)
{
    printf("--- %s\n", path.c_str());
    FILE* file = fopen(path.c_str(), "r");
    // A missing file is a normal result to print, not an error, and has no end line.
    if (file == nullptr) {
        printf("(missing)\n");
        return;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        fwrite(buffer, 1, n, stdout);
    fclose(file);
    printf("--- end\n");
}

// Carries out one command. A command given with the wrong number of words, or with a WWN that
// ReadHex turns down, fails its condition and ends up in the unknown-command branch, so it does
// nothing to the store.
void Run(const std::vector<std::string>& w)
{
    const std::string& c = w[0];
    // Base 0 accepts decimal, 0x and leading-zero octal, so "0x10" is 16 and "010" is 8. A missing
    // argument counts as instance 0. For commands whose first argument is a path or a WWN the
    // number is not used.
    SD_UINT32 n = w.size() > 1 ? static_cast<SD_UINT32>(strtoul(w[1].c_str(), nullptr, 0)) : 0;
    SD_UINT8 wwn[8] = {0};
    if (c == "write-targets") {
        WriteTargets(n);
    } else if (c == "write-luns") {
        WriteLuns(n);
    } else if (c == "read") {
        Read(n);
    } else if (c == "devices") {
        List("devices", ISDFoGetPersistentDeviceEntryList);
    } else if (c == "targets") {
        List("targets", ISDFoGetPersistentTargetEntryList);
    } else if (c == "delete-device" && w.size() == 2 && ReadHex(w[1], wwn, 8)) {
        printf("delete-device status 0x%x\n", ISDFoDeletePersistentDeviceEntry(wwn));
    } else if (c == "delete-target" && w.size() == 2 && ReadHex(w[1], wwn, 8)) {
        printf("delete-target status 0x%x\n", ISDFoDeletePersistentTargetEntry(wwn));
    } else if (c == "features" && w.size() == 3) {
        Features(n, static_cast<SD_UINT32>(strtoul(w[2].c_str(), nullptr, 0)));
    } else if (c == "feature" && w.size() == 3) {
        FEATURE_GET_ENTRY entry;
        printf("feature status 0x%x\n",
               SDGetHbaFeature(Handle(n), static_cast<SD_UINT32>(strtoul(w[2].c_str(), nullptr, 0)), &entry));
    } else if (c == "set-feature" && w.size() == 5) {
        printf("set-feature status 0x%x\n",
               SDSetHbaFeature(Handle(n), static_cast<SD_UINT32>(strtoul(w[2].c_str(), nullptr, 0)),
                               static_cast<SD_INT32>(strtol(w[3].c_str(), nullptr, 0)),
                               static_cast<SD_UINT32>(strtoul(w[4].c_str(), nullptr, 0))));
    } else if (c == "lb-set" && w.size() == 4 && ReadHex(w[2], wwn, 8)) {
        std::unique_ptr<FOLBPOLICY> policy(new FOLBPOLICY());
        policy->EntryCount = 1;
        memcpy(policy->Entry[0].TargetWWN, wwn, 8);
        policy->Entry[0].LbType = static_cast<SD_UINT32>(strtoul(w[3].c_str(), nullptr, 0));
        printf("lb-set status 0x%x\n", ISDFoSetLBPolicy(Handle(n), n, policy.get(), 1));
    } else if (c == "lb-get") {
        std::unique_ptr<FOLBPOLICY> policy(new FOLBPOLICY());
        SD_UINT32 status = ISDFoGetLBPolicy(Handle(n), n, policy.get(), 1);
        printf("lb-get status 0x%x", status);
        for (int i = 0; status == 0 && i < policy->EntryCount; ++i)
            printf(" %s=%u", Hex(policy->Entry[i].TargetWWN, 8).c_str(), policy->Entry[i].LbType);
        printf("\n");
    } else if (c == "open") {
        Handle(n);
    } else if (c == "ls" && w.size() == 2) {
        // The pointer closes the directory on its own and skips that when opendir returned null,
        // so a directory that can't be opened simply prints nothing.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(w[1].c_str()), closedir);
        for (struct dirent* item = dir ? readdir(dir.get()) : nullptr; item != nullptr; item = readdir(dir.get()))
            printf("ls %s\n", item->d_name);
    } else if (c == "cat" && w.size() == 2) {
        Cat(w[1]);
    } else if (c == "symlink" && w.size() == 3) {
        printf("symlink status %d\n", symlink(w[1].c_str(), w[2].c_str()));
    } else if (c == "mode" && w.size() == 2) {
        struct stat st;
        // The mask keeps the permission bits together with set-user, set-group and sticky, shown
        // in octal; 0 stands for a path that stat can't reach. Because stat follows links, a link
        // shows its target's mode.
        printf("mode %s %o\n", w[1].c_str(), stat(w[1].c_str(), &st) == 0 ? st.st_mode & 07777 : 0);
    } else if (c == "is-link" && w.size() == 2) {
        struct stat st;
        // Here lstat is needed, as stat would follow the link and report on its target.
        printf("is-link %s %d\n", w[1].c_str(), lstat(w[1].c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    } else {
        printf("unknown command %s\n", c.c_str());
    }
    // Flushing after each command keeps the results so far visible if a later command brings the
    // process down.
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Each argument is a whole command line split at white space, so paths with spaces can't
        // be given. Blank arguments are skipped, since Run reads the first word unchecked.
        std::istringstream words(argv[i]);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (!w.empty())
            Run(w);
    }
    // Handles stay open across commands, and closing waits until the last one has run.
    for (const auto& open : g_handles)
        SDCloseDevice(open.second);
    return 0;
}
