// The driver's supported-feature table over the "Bind=" and "ConfigRequired=" options of its
// module line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foapi_internal.h"

namespace {

// Translates between a fixed table of driver features and two integer options of the module line.
// Features 1, 2 and 16 share ConfigRequired=, the others share Bind=, so setting one feature also
// changes what its neighbours report. A read loads the options from the adapter's line and lays
// their values over the table's rows. A write loads them the same way, applies the requests in
// memory, rebuilds the line around the options it does not know and then runs depmod. The table is
// constant, and no option state outlives a call.
const SD_UINT32 kTableSlots = 32;
// Set on each entry that FillEntry hands out, whether or not the line holds the option.
const SD_UINT32 kAttributeRead = 0x60;
// Added only when the option was read from the line, so a caller can tell such an entry from one
// that shows the table's own value.
const SD_UINT32 kAttributeFromLine = 0x10;

// The used rows come first and end at the first slot whose feature is 0.
const FEATURE_GET_ENTRY sup_features[kTableSlots] = {
    {1, sizeof(FEATURE_GET_ENTRY), 1, 2, 0, 1, 0, 0, 2, 0, "Persistent Only", {0}},
    {1, sizeof(FEATURE_GET_ENTRY), 2, 2, 0, 1, 1, 1, 2, 0, "Persistent+New", {0}},
    {1, sizeof(FEATURE_GET_ENTRY), 16, 2, 0, 2, 2, 2, 2, 0, "New Only", {0}},
    {1, sizeof(FEATURE_GET_ENTRY), 4, 1, 0, 1, 1, 1, 2, 0, "Bind by WWPN", {0}},
    {1, sizeof(FEATURE_GET_ENTRY), 8, 1, 0, 1, 0, 0, 2, 0, "Bind by PID", {0}},
};

// Stops at the first empty slot, which gives 5 for the rows above. The bound is tested first, so a
// completely filled table ends the loop without a read past its end.
SD_UINT32 RowCount()
{
    SD_UINT32 count = 0;
    while (count < kTableSlots && sup_features[count].Feature != 0)
        ++count;
    return count;
}

// Searches the used rows only, so feature 0 yields NULL instead of an empty slot. The pointer
// leads into the constant table and must not be freed.
const FEATURE_GET_ENTRY* FindRow(SD_UINT32 feature)
{
    for (SD_UINT32 i = 0; i < RowCount(); ++i) {
        if (sup_features[i].Feature == feature)
            return &sup_features[i];
    }
    return NULL;
}

// Starting state that each load copies over the caller's array. The order has to match FEA_BIND
// and FEA_CONFIG_REQUIRED, which index it. The "=" belongs to the name so that a prefix comparison
// does not take "Bindings=1" for "Bind=".
const INT_FEATURE int_features[FEA_INT_COUNT] = {{0, 0, 0, "Bind="}, {0, 0, 0, "ConfigRequired="}};

// Copies the row and then derives Current from the shared option. With ConfigRequired=0, feature 1
// shows 0, feature 2 shows 1 and feature 16 shows 0; with Bind=1, feature 4 shows 0 and feature 8
// shows 1.
void FillEntry(const FEATURE_GET_ENTRY& row, const INT_FEATURE* features, FEATURE_GET_ENTRY* out)
{
    *out = row;
    out->Attribute |= kAttributeRead;
    bool config = row.Feature == 1 || row.Feature == 2 || row.Feature == 16;
    const INT_FEATURE& option = features[config ? FEA_CONFIG_REQUIRED : FEA_BIND];
    if (!option.Present)
        return;
    SD_INT32 value = option.Value;
    switch (row.Feature) {
    case 1:
        out->Current = static_cast<SD_UINT32>(value);
        break;
    case 2:
        out->Current = value == 0;
        break;
    case 16:
        out->Current = value == 2;
        break;
    case 4:
        // A Bind= value other than 0 or 1 matches neither feature 4 nor feature 8, so the row's
        // own Current stays.
        if (value == 0 || value == 1)
            out->Current = value == 0;
        break;
    default:
        if (value == 0 || value == 1)
            out->Current = value == 1;
        break;
    }
    out->Attribute |= kAttributeFromLine;
}

// Applies one set request to the options.
void ApplyRequest(const FEATURE_SET_ENTRY& request, INT_FEATURE* features)
{
    bool config = request.Feature == 1 || request.Feature == 2 || request.Feature == 16;
    INT_FEATURE& option = features[config ? FEA_CONFIG_REQUIRED : FEA_BIND];
    if (request.Operation != 0 || request.Value != 1) {
        option.Present = 0;
        return;
    }
    // Mirrors the cases of FillEntry and must change together with them: setting feature 16 stores
    // 2, which FillEntry reads back as 1 for feature 16 and 0 for feature 2.
    switch (request.Feature) {
    case 1:
        option.Value = 1;
        break;
    case 2:
        option.Value = 0;
        break;
    case 16:
        option.Value = 2;
        break;
    case 8:
        option.Value = 1;
        break;
    default:
        // Feature 4 is expressed by taking Bind= out of the line rather than by writing a value;
        // FoFeatureLine skips an option marked this way.
        option.Remove = 1;
        return;
    }
    option.Present = 1;
}

}  // namespace

// Overwrites only the options that the line gives with a number, so the caller must fill the
// array, names included, beforehand. If an option occurs twice, the later token wins.
void FoReadIntFeatures(const char* line, INT_FEATURE* features)
{
    std::string text(line);
    FoTokenizer tokens(text, " \t\n");
    std::string token;
    while (tokens.Next(&token)) {
        for (int i = 0; i < FEA_INT_COUNT; ++i) {
            size_t length = strlen(features[i].Name);
            if (token.compare(0, length, features[i].Name) != 0 || token.size() == length)
                continue;
            const char* start = token.c_str() + length;
            char* end = NULL;
            long value = strtol(start, &end, 10);
            // strtol leaves end at start when no digits follow, as in "Bind=x"; such a token does
            // not count as present.
            if (end != start) {
                features[i].Value = static_cast<SD_INT32>(value);
                features[i].Present = 1;
            }
        }
    }
}

// Keeps unknown tokens in their order and rewrites the known ones in place. For module "drv", the
// line "options drv Bind=0 x=1" with a Bind value of 1 becomes "options drv Bind=1 x=1". A NULL
// line gives a fresh one that begins with a line break.
std::string FoFeatureLine(const char* module, const char* line, const INT_FEATURE* features)
{
    std::string out = line != NULL ? "" : "\n";
    out += std::string("options ") + module;
    bool held[FEA_INT_COUNT] = {false, false};
    size_t prefixEnd = 0;
    if (line != NULL && FoIsModuleLine(line, module, &prefixEnd)) {
        std::string rest(line + prefixEnd);
        FoTokenizer tokens(rest, " \t\n");
        std::string token;
        while (tokens.Next(&token)) {
            int option = -1;
            for (int i = 0; i < FEA_INT_COUNT; ++i) {
                if (token.compare(0, strlen(features[i].Name), features[i].Name) == 0)
                    option = i;
            }
            if (option < 0) {
                out += " " + token;
                continue;
            }
            held[option] = true;
            if (!features[option].Remove)
                out += " " + std::string(features[option].Name) + std::to_string(features[option].Value);
        }
    }
    // Options the old line did not hold go to the end; held keeps those already rewritten above
    // from appearing twice.
    for (int i = 0; i < FEA_INT_COUNT; ++i) {
        if (features[i].Present && !held[i] && !features[i].Remove)
            out += " " + std::string(features[i].Name) + std::to_string(features[i].Value);
    }
    out += "\n";
    return out;
}

SD_UINT32 fea_load_int_features(int handle, INT_FEATURE* features)
{
    memcpy(features, int_features, sizeof(int_features));
    SD_UINT16 instance = 0;
    if (krapi_get_api_inst_by_handle(handle, &instance) != 0)
        return SDERR_NO_ADAPTER;
    std::unique_ptr<char[]> line(new (std::nothrow) char[FO_MODULE_LINE_SIZE]);
    if (!line)
        return SDERR_OUT_OF_MEMORY;
    SD_UINT32 status = krapi_get_drv_param_optline(instance, line.get());
    // This status stands for a missing line here: the options keep their starting state and the
    // load succeeds.
    if (status == SDERR_PERSIST_FAILED)
        return 0;
    if (status != 0)
        return status;
    FoReadIntFeatures(line.get(), features);
    return 0;
}

SD_UINT32 fea_write_int_features(int handle, const INT_FEATURE* features)
{
    SD_UINT16 instance = 0;
    if (krapi_get_api_inst_by_handle(handle, &instance) != 0)
        return SDERR_NO_ADAPTER;
    const char* module = FoInstanceModule(instance);
    if (module == NULL)
        return SDERR_PERSIST_FAILED;
    std::unique_ptr<char[]> line(new (std::nothrow) char[FO_MODULE_LINE_SIZE]);
    if (!line)
        return SDERR_OUT_OF_MEMORY;
    SD_UINT32 status = krapi_get_drv_param_optline(instance, line.get());
    // A missing line is no error for a write either; FoFeatureLine then gets NULL and builds a new
    // one.
    if (status != 0 && status != SDERR_PERSIST_FAILED)
        return status;
    std::string text = FoFeatureLine(module, status == 0 ? line.get() : NULL, features);
    status = krapi_set_drv_param_optline(instance, text.c_str());
    // depmod runs only after the line was stored. If it fails, the caller sees an error although
    // the new line is already in place.
    if (status == 0 && !FoRunDepmod())
        status = SDERR_PERSIST_FAILED;
    return status;
}

// Returns nonzero when the value is refused, also for an unknown feature. The limits are cast to
// signed so that a negative value compares as below the minimum instead of as a huge number.
int fea_validate_entry_range(const FEATURE_SET_ENTRY* request)
{
    const FEATURE_GET_ENTRY* row = FindRow(request->Feature);
    if (row == NULL)
        return 1;
    return request->Value < static_cast<SD_INT32>(row->Minimum) || request->Value > static_cast<SD_INT32>(row->Maximum);
}

SD_UINT32 SDGetHbaSupportedFeatureList(int handle, FEATURE_GET_LIST* list)
{
    if (list == NULL)
        return SDERR_NO_ADAPTER;
    INT_FEATURE features[FEA_INT_COUNT];
    SD_UINT32 status = fea_load_int_features(handle, features);
    if (status != 0)
        return status;
    SD_UINT32 rows = RowCount();
    // NoOfEntries is the caller's capacity on entry and the row count on return. A call with 0
    // fills no entry but reports 5, the size to allocate for the next call.
    if (list->NoOfEntries < rows) {
        list->NoOfEntries = rows;
        return SDERR_BUFFER_TOO_SMALL;
    }
    for (SD_UINT32 i = 0; i < rows; ++i)
        FillEntry(sup_features[i], features, &list->Entry[i]);
    list->NoOfEntries = rows;
    return 0;
}

SD_UINT32 SDGetHbaFeature(int handle, SD_UINT32 feature, FEATURE_GET_ENTRY* entry)
{
    if (entry == NULL)
        return SDERR_NO_ADAPTER;
    INT_FEATURE features[FEA_INT_COUNT];
    SD_UINT32 status = fea_load_int_features(handle, features);
    if (status != 0)
        return status;
    const FEATURE_GET_ENTRY* row = FindRow(feature);
    if (row == NULL)
        return SDERR_INVALID_PARAMETER;
    FillEntry(*row, features, entry);
    return 0;
}

SD_UINT32 SDSetHbaFeature(int handle, SD_UINT32 feature, SD_INT32 value, SD_UINT32 operation)
{
    INT_FEATURE features[FEA_INT_COUNT];
    SD_UINT32 status = fea_load_int_features(handle, features);
    if (status != 0)
        return status;
    if (operation > 1)
        return SDERR_NO_ADAPTER;
    if (FindRow(feature) == NULL)
        return SDERR_INVALID_PARAMETER;
    FEATURE_SET_ENTRY request = {feature, value, operation, 0};
    if (!fea_validate_entry_range(&request))
        ApplyRequest(request, features);
    return fea_write_int_features(handle, features);
}

SD_UINT32 SDSetHbaFeatureList(int handle, const FEATURE_SET_LIST* list)
{
    if (list == NULL)
        return SDERR_NO_ADAPTER;
    INT_FEATURE features[FEA_INT_COUNT];
    SD_UINT32 status = fea_load_int_features(handle, features);
    if (status != 0)
        return status;
    // A list does not build on the values loaded from the line: both options restart at 0, and
    // only the requests below give them another value.
    for (int i = 0; i < FEA_INT_COUNT; ++i) {
        features[i].Present = 0;
        features[i].Value = 0;
    }
    // Checks all features before applying one, so an unknown feature ends the call with the line
    // untouched.
    for (SD_UINT32 i = 0; i < list->NoOfEntries; ++i) {
        if (FindRow(list->Entry[i].Feature) == NULL)
            return SDERR_INVALID_PARAMETER;
    }
    for (SD_UINT32 i = 0; i < list->NoOfEntries; ++i) {
        const FEATURE_SET_ENTRY& request = list->Entry[i];
        // A request with another operation or an out-of-range value is skipped without an error,
        // and the rest of the list still applies.
        if (request.Operation <= 1 && !fea_validate_entry_range(&request))
            ApplyRequest(request, features);
    }
    return fea_write_int_features(handle, features);
}
