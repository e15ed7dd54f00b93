// Times SystemState::detect, the reading every scan and every drill-down listing takes:
// prints the median and the slowest of N readings in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "scanner/system_state.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::vector<double> ms;
    std::size_t processes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto state = scanner::SystemState::detect();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        processes = state.running_processes.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f %zu\n", ms[ms.size() / 2], ms.back(), processes - 1);
}
