// Times the scan reply's text inside one process, as the command bridge makes it: the
// ScanResult is turned into JSON (consumed, as the reply consumes it) and dumped. The
// records are synthetic, of the sizes the advisor writes, N items over 13 categories, each
// item in its category too. Prints N, the median and the slowest of RUNS in milliseconds,
// the median of the thread's CPU time (steadier than the clock on a busy machine), the
// text's length and a hash of it (to check that two builds write the same bytes).
//   bench_scan_json_time N [RUNS] [tree]
// Output: N, median ms, slowest ms, median CPU ms, bytes, hash.
// With "tree" only the JSON tree is dumped (built beforehand): the writer's own floor.
// The reply is made in reply_text (reply_text_of_tree), which an instruction count can
// single out.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "scanner/records.h"

namespace {

std::string text(const char* stem, std::size_t n, std::size_t len) {
    std::string s = std::string(stem) + " " + std::to_string(n) + " ";
    while (s.size() < len) s += "lorem ipsum dolor ";
    s.resize(len);
    return s;
}

scanner::ScanResult synthetic(std::size_t count) {
    static const char* const categories[] = {"System Data", "Developer", "Caches", "Logs",      "Mail",
                                             "Messages",    "Music",     "Movies", "Downloads", "Documents",
                                             "Desktop",     "Apps",      "Trash"};
    scanner::ScanResult r;
    r.total_bytes = 500'000'000'000;
    r.used_bytes = 400'000'000'000;
    r.free_bytes = 100'000'000'000;
    for (std::size_t i = 0; i < count; ++i) {
        scanner::ScannedItem it;
        const char* cat = categories[i % 13];
        it.path = "/home/user/Library/Caches/com.example.app" + std::to_string(i) + "/Data/Ünïcode \"q\"";
        it.name = "com.example.app" + std::to_string(i);
        it.size_bytes = (i * 7919u) % 100000 * 1048576u;
        it.category = cat;
        it.subcategory = std::string(cat) + " target";
        it.safety = static_cast<scanner::Safety>(i % 4);
        it.safety_score = static_cast<std::uint8_t>(1 + i % 10);
        if (i % 3) it.last_accessed_days = i % 400;
        it.description = text("description", i, 140);
        it.impact = text("impact", i, 90);
        it.recovery_method = text("recovery", i, 70);
        it.owner = text("owner", i, 20);
        it.verdict = text("verdict", i, 40);
        it.verdict_reason = text("reason", i, 160);
        it.file_count = i * 13;
        for (int k = 0; k < 5; ++k) it.largest_files.push_back(text("file", i + k, 30) + " — 12 MB");
        it.depends_on = {"Xcode", "Simulator"};
        it.clean_command = "rm -rf \"" + it.path + "\"";
        it.recommendation = "Safe to clean";
        it.action_label = "Move to Vault";
        it.risk_level = "Low";
        it.time_to_rebuild = text("rebuild", i, 30);
        it.side_effects = text("side effects", i, 100);
        it.why_here = text("why here", i, 120);
        it.reasoning = {text("✓ reason", i, 80), text("✗ reason", i, 60), text("✓ more", i, 70)};
        it.confidence = static_cast<std::uint8_t>(i % 100);
        it.evidence = {text("✓ evidence", i, 70), text("✗ evidence", i, 50)};
        it.why_recommended = text("why recommended", i, 150);
        it.what_if_wrong = text("what if wrong", i, 110);
        r.items.push_back(std::move(it));
    }
    for (std::size_t c = 0; c < 13 && c < count; ++c) {
        scanner::CategoryBreakdown b;
        b.name = categories[c];
        for (std::size_t i = c; i < count; i += 13) {
            b.items.push_back(r.items[i]);
            b.size_bytes += r.items[i].size_bytes;
        }
        r.categories.push_back(std::move(b));
    }
    r.scan_duration_ms = 8421;
    r.health_score = 72;
    r.health_grade = "Good";
    r.health_factors = {"Disk 80% full", "12 GB of caches"};
    return r;
}

// Out of line, so that an instruction count can be taken of it alone
// (valgrind --tool=callgrind --toggle-collect='*reply_text*').
[[gnu::noinline]] std::string reply_text(scanner::ScanResult&& r) {
    return platform::dump(platform::Json(std::move(r)));
}
[[gnu::noinline]] std::string reply_text_of_tree(const platform::Json& tree) { return platform::dump(tree); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan_json_time N [RUNS] [tree]\n");
        return 2;
    }
    const std::size_t n = static_cast<std::size_t>(std::atol(argv[1]));
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const bool tree_only = argc > 3 && std::strcmp(argv[3], "tree") == 0;
    const scanner::ScanResult kept = synthetic(n);
    std::vector<double> ms, cpu_ms;
    auto cpu_now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    std::size_t length = 0, hash = 0;
    for (int i = 0; i < runs; ++i) {
        scanner::ScanResult r = kept;
        platform::Json tree;
        if (tree_only) tree = platform::Json(std::move(r));
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now();
        const std::string out = tree_only ? reply_text_of_tree(tree) : reply_text(std::move(r));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu_ms.push_back(cpu_now() - cpu_start);
        length = out.size();
        hash = std::hash<std::string>()(out);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    std::printf("%zu %.1f %.1f %.1f %zu %016zx\n", n, ms[ms.size() / 2], ms.back(), cpu_ms[cpu_ms.size() / 2], length,
                hash);
}
