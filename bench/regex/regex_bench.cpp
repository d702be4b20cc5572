// Whole-line matching over a 10,000-line "/q" listing: Pattern::matches against
// PCRE2 (interpreter, no JIT) and std::regex, on the component's listing
// patterns and a few general ones.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Pattern.h"

namespace {

// Adds five lines per port (a dash rule and four labelled lines), so the 10,000 lines asked for by
// listing() are exactly ports 0 to 1999. The values depend only on the port number, which gives
// every run the same text.
std::vector<std::string> makeListing(int lines) {
    std::vector<std::string> out;
    char buf[128];
    for (int port = 0; static_cast<int>(out.size()) < lines; ++port) {
        out.emplace_back(70, '-');
        std::snprintf(buf, sizeof buf, "HBA Instance                   : %d", port);
        out.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "HBA Model                      : KX-%04d", 2600 + port % 200);
        out.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "Port Name                      : 21:00:00:0e:%02x:%02x:%02x:%02x", port & 0xFF,
                      (port >> 8) & 0xFF, (port * 7) & 0xFF, (port * 13) & 0xFF);
        out.emplace_back(buf);
        // The parts cycle with periods 4, 7 and 11, so the first two agree only for some ports.
        // Port 29 gives "01.01.07", which the backreference case matches; port 4 gives "00.04.04",
        // which it does not.
        std::snprintf(buf, sizeof buf, "Flash Image (MBI) Version      : %02d.%02d.%02d", port % 4, port % 7, port % 11);
        out.emplace_back(buf);
    }
    // The loop tests the size only between ports and can overshoot: 12 lines asked for would
    // produce 15, cut back here.
    out.resize(lines);
    return out;
}

const std::vector<std::string>& listing() {
    static const std::vector<std::string> lines = makeListing(10000);
    return lines;
}

// The pattern text is shared by the three engines; dotAll is turned into each engine's own way of
// letting the dot take line ends.
struct Case {
    const char* name;
    const char* pattern;
    bool dotAll;
};

const Case kCases[] = {
    {"listing_instance", "HBA Instance.*: (.+).*", true},
    {"listing_image", "Flash Image.*: (.+).*", true},
    {"listing_port", "Port Name.*: (.+).*", true},
    {"alternation", "(?:HBA Instance|HBA Model|Port Name|Flash Image \\(MBI\\) Version) *: .*", false},
    {"classes", "[A-Za-z ()]+: [0-9A-Fa-f:.]+", false},
    {"backreference", ".*: (\\d\\d)\\.\\1\\.\\d+", false},
};

// Compiling stays outside the timed loop, so only matching is measured. The count restarts in each
// iteration, so "matched" is the result of one pass and can be compared between engines.
void kestra(benchmark::State& state, const Case& c) {
    std::unique_ptr<Pattern> p(Pattern::compile(c.pattern, c.dotAll ? PatternFlags::DotMatchesAll : 0));
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const std::string& line : listing()) matched += p->matches(line);
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = matched;
}

void pcre2(benchmark::State& state, const Case& c) {
    int error;
    PCRE2_SIZE offset;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern), PCRE2_ZERO_TERMINATED,
                                     c.dotAll ? PCRE2_DOTALL : 0, &error, &offset, nullptr);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const std::string& line : listing()) {
            // Both anchors together demand a match of the whole line, as the other two engines do.
            // No match and errors come back negative, so only real matches add 1.
            matched += pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                                   PCRE2_ANCHORED | PCRE2_ENDANCHORED, data, nullptr) >= 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = matched;
    pcre2_match_data_free(data);
    pcre2_code_free(code);
}

void stdRegex(benchmark::State& state, const Case& c) {
    // ECMAScript has no inline groups; "[^]" is its dot that also takes line ends.
    std::string text = c.pattern;
    // Plain groups capture, which shifts later group numbers. The backreference pattern has no
    // "(?:", so its \1 still means (\d\d).
    for (std::size_t at = text.find("(?:"); at != std::string::npos; at = text.find("(?:", at + 1)) {
        text.replace(at, 3, "(");
    }
    if (c.dotAll) {
        // Stepping by 3 jumps over the inserted "[^]". Every dot is replaced, even an escaped one,
        // so dotAll patterns must use dots only as wildcards.
        for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 3)) {
            text.replace(at, 1, "[^]");
        }
    }
    std::regex re(text);
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const std::string& line : listing()) matched += std::regex_match(line, re);
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = matched;
}

int registerAll() {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string(c.name) + "/kestra").c_str(), kestra, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/pcre2").c_str(), pcre2, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/std_regex").c_str(), stdRegex, c)->Unit(benchmark::kMillisecond);
    }
    return 0;
}

// Initialising this constant runs registerAll before main, so the cases are known when the
// benchmarks are started.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
