// Times one vault command inside one process, as the window answers it, so that only the
// command itself is counted (not the start of a program). Before each run a preparing
// script (not timed) puts the vault into the state the command starts from. Prints the
// median and the slowest of the runs in milliseconds.
//   bench_vault_command_time RUNS PREPARE|- COMMAND [JSON]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/commands.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_vault_command_time RUNS PREPARE|- COMMAND [JSON]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string prepare = argv[2];
    lib::Request request;
    request.name = argv[3];
    request.args = argc > 4 ? platform::Json::parse(argv[4]) : platform::Json::object();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (prepare != "-" && std::system(prepare.c_str()) != 0) return 1;
        const auto start = std::chrono::steady_clock::now();
        const auto reply = lib::handle_request(request);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!reply.ok) {
            std::fprintf(stderr, "%s: %s\n", request.name.c_str(), reply.json.c_str());
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f\n", ms[ms.size() / 2], ms.back());
}
