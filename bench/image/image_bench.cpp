// Validation of full-size Tove and Corsac multiboot images (header, card type, region lengths and the
// component pass) against reading the same file into memory. Validation should stay within 3 times
// the read; the ratio is printed after the runs. The images of the first converged family, R7V,
// Tamsel and Ondra (trailer-signed components, so not padded) go through their own passes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "cardtypes.h"
#include "corememory.h"
#include "corsacimage.h"
#include "familypasses.h"
#include "imagelayout.h"
#include "package.h"
#include "toveimage.h"

namespace {

// Writes one multiboot image per preset to disk and then times reading and validating those files.
// The chip type of the preset steers everything: which header check, card list, component pass and
// image count are used. validate chains these steps, and BM_ValidateImage calls it once as a check
// before it is timed. RatioReporter collects the times while the benchmarks run, so main can
// compare validation with reading for tove and corsac afterwards.
constexpr uint16_t kChipRevision = 0x02;

std::string imagePath(const std::string& preset) { return std::string(IMAGE_BENCH_TMP) + "/" + preset + ".mbi"; }

// main writes an image for each of these names before the benchmarks start, so a preset used in a
// benchmark below must be listed here too.
const char* const kPresets[] = {"tove", "corsac", "brannik", "r7v", "tamsel-cna", "ondra"};

bool fullSize(const vsim::Preset& preset)
{
    return preset.chipType == 25 || preset.chipType == 27;
}

// The preset's image; Tove and Corsac with every component padded to its region's size.
bool writeImage(const vsim::Preset& preset)
{
    flashimage::IltImage layout = vsim::packageLayout(preset);
    for (flashimage::IltEntry& entry : layout.entries) {
        if (!fullSize(preset))
            break;
        for (const vsim::RegionSpec& region : *preset.regions) {
            // Only grows a component and never cuts one: 0x300 bytes in a region of 0x1000 gain
            // 0xD00 bytes of 0xFF. The padding has to come before multibootImage, which builds the
            // file from these entries.
            if (region.code == entry.regionType && entry.data.size() < region.size)
                entry.data.resize(region.size, 0xFF);
        }
    }
    flashimage::Bytes image = flashimage::multibootImage(layout);
    std::filesystem::create_directories(IMAGE_BENCH_TMP);
    std::ofstream out(imagePath(preset.name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

// Returns NULL if the file cannot be read; otherwise the caller owns the buffer and releases it
// with free.
SD_UINT8* readImage(const std::string& path, SD_INT32* size)
{
    SD_UINT8* buffer = NULL;
    return CoreReadFileToBuffer(&buffer, path.c_str(), size) == 0 ? buffer : NULL;
}

typedef SD_INT32 (*HeaderValidator)(SD_UINT32, SD_UINT32, const SD_UINT8*, SD_UINT32, SD_UINT16);

// Chip types 15 and 17 share one header check although they have separate card lists and component
// passes. A type without a case falls to the Tamsel check, as it does in runPass.
HeaderValidator headerValidator(int chipType)
{
    switch (chipType) {
    case 15:
    case 17:
        return ValidateILTImageHeader;
    case 25:
        return ValidateCorsacILTImageHeader;
    case 26:
        return ValidateOndraILTImageHeader;
    case 27:
        return ValidateToveILTImageHeader;
    default:
        return ValidateTamselILTImageHeader;
    }
}

SD_INT16 cardTypeOf(int chipType, const SD_UINT8* image, SD_UINT32 size, SD_UINT32 subsystem)
{
    if (chipType == 15)
        return ILT_CardTypeList_GetMyCardTypeFromCardList(image, size, subsystem, 0x1077);
    if (chipType == 17)
        return ILT_R7VCardTypeList_GetMyCardTypeFromCardList(image, size, subsystem, 0x1077);
    // Types 25, 26 and 27 use the Tamsel card list as well; only their header checks and component
    // passes are their own.
    return ILT_TamselCardTypeList_GetMyCardTypeFromCardList(image, size, subsystem, 0x1077);
}

// Gives the number of components the pass accepted. The version records are zeroed for each call
// and dropped afterwards, as only the count matters here. The pass for type 27 fills a different
// record than the others, and types 25 and 27 take the chip revision through the identifiers
// instead of as an argument.
SD_INT16 runPass(const vsim::Preset& preset, const SD_UINT8* image, SD_UINT32 size, SD_INT16 cardType)
{
    sHbaIdentifiers hba{};
    hba.deviceNXC = preset.deviceId;
    hba.chipRev = kChipRevision;
    MultibootVersions versions{};
    FlashComponentVersion components{};
    switch (preset.chipType) {
    case 15:
        return ValidateImageComponents(image, size, 0, cardType, &versions);
    case 17:
        return ValidateR7VImageComponents(image, size, 0, cardType, &versions, kChipRevision);
    case 25:
        return ValidateCorsacImageComponents(image, size, 0, cardType, &versions, &hba);
    case 26:
        return ValidateOndraImageComponents(image, size, 0, cardType, &versions, kChipRevision);
    case 27:
        return ValidateToveImageComponents(image, size, 0, cardType, &components, &hba);
    default:
        return ValidateTamselImageComponents(image, size, 0, cardType, &versions, kChipRevision);
    }
}

// Every step a family flow makes before it writes; the number of accepted components, or -1.
int validate(const vsim::Preset& preset, const SD_UINT8* image, SD_UINT32 size)
{
    SD_INT32 status = headerValidator(preset.chipType)(preset.subSystemId, 0x1077, image, size, kChipRevision);
    SD_INT16 cardType = cardTypeOf(preset.chipType, image, size, preset.subSystemId);
    // The card type is looked up even after a failed header check, and both results are judged
    // here. A negative card type means that no match was found, so it must not reach the passes.
    if (status != 0 || cardType < 0)
        return -1;
    for (const vsim::RegionSpec& region : *preset.regions) {
        if (ValidateILTRegionLen(image, size, region.code, region.size) != 0)
            return -1;
    }
    SD_INT16 accepted = runPass(preset, image, size, cardType);
    // The pass has to accept exactly as many components as the image holds for this card type: 7
    // accepted out of 8 gives -1, not 7. Types 15 and 17 are counted without the chip revision,
    // the others with it.
    SD_INT16 expected = preset.chipType == 15 || preset.chipType == 17
                            ? HowManyImagesForCardType(image, size, cardType)
                            : HowManyImagesForCardTypeGeneric(image, size, cardType, kChipRevision);
    return accepted == expected ? accepted : -1;
}

void BM_ReadImage(benchmark::State& state, const char* name)
{
    std::string path = imagePath(name);
    for (auto _ : state) {
        SD_INT32 size = 0;
        SD_UINT8* image = readImage(path, &size);
        if (image == NULL) {
            state.SkipWithError("image not read");
            return;
        }
        // Touching the last byte keeps the compiler from dropping the read. The buffer is freed
        // inside the loop, so allocation and release are part of the read time.
        benchmark::DoNotOptimize(image[size - 1]);
        free(image);
    }
}

void BM_ValidateImage(benchmark::State& state, const char* name)
{
    const vsim::Preset& preset = *vsim::findPreset(name);
    SD_INT32 size = 0;
    SD_UINT8* image = readImage(imagePath(name), &size);
    // Checked once outside the timing, because a rejected image would return early and look fast.
    // Zero accepted components count as a failure too. free accepts the NULL left by a failed
    // read.
    if (image == NULL || validate(preset, image, static_cast<SD_UINT32>(size)) <= 0) {
        free(image);
        state.SkipWithError("image not valid");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(validate(preset, image, static_cast<SD_UINT32>(size)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    free(image);
}

// Both benchmarks of a pair must keep the same time unit, since main divides their times directly.
BENCHMARK_CAPTURE(BM_ReadImage, tove, "tove")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateImage, tove, "tove")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadImage, corsac, "corsac")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateImage, corsac, "corsac")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateImage, brannik, "brannik")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateImage, r7v, "r7v")->Unit(benchmark::kMicrosecond);
// The macro pastes the case name into an identifier, hence the underscore; the preset itself is
// spelled with a hyphen.
BENCHMARK_CAPTURE(BM_ValidateImage, tamsel_cna, "tamsel-cna")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateImage, ondra, "ondra")->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Failed runs are left out, so they cannot enter the ratio. If a name is reported more
            // than once, the last time stays.
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        // Without this call the usual console table would not be printed.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    for (const char* name : kPresets) {
        if (!writeImage(*vsim::findPreset(name))) {
            fprintf(stderr, "cannot write %s\n", imagePath(name).c_str());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"tove", "corsac"}) {
        std::string family = name;
        // The keys must equal the names the library reports, such as "BM_ReadImage/tove". Options
        // that add a suffix to the name, UseRealTime for one, would make the lookup miss and the
        // ratio line vanish.
        auto read = reporter.times.find("BM_ReadImage/" + family);
        auto check = reporter.times.find("BM_ValidateImage/" + family);
        // A read of 200 us and a validation of 500 us print 2.500. The target is not enforced, so
        // the exit code stays 0 above it.
        if (read != reporter.times.end() && check != reporter.times.end() && read->second > 0)
            printf("%s: validation / read = %.3f (target: at most 3)\n", name, check->second / read->second);
    }
    benchmark::Shutdown();
    return 0;
}
