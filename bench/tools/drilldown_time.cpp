// Times get_item_children inside one process, as the window answers it: the libraries are
// loaded and the thread pool is running, so only the listing itself is counted. Prints the
// median and the slowest of N listings of PATH in milliseconds (after one listing to warm up).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/commands.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_drilldown_time PATH [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    lib::Request request;
    request.name = "get_item_children";
    request.args = platform::Json{{"path", argv[1]}};
    if (!lib::handle_request(request).ok) return 1;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto reply = lib::handle_request(request);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!reply.ok) return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f\n", ms[ms.size() / 2], ms.back());
}
