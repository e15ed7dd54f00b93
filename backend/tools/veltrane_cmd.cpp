// veltrane-cmd NAME [JSON-ARGUMENTS]: runs one request through the real command handler
// and prints the reply. Exit status 0 for success, 1 for an error reply, 2 for an unknown
// command, 3 for a malformed call. Events the command emits go to standard error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "lib/commands.h"
#include "platform/folders.h"

namespace {

class PrintingApp : public lib::AppHandle {
public:
    void emit(const std::string& event, const platform::Json& payload) override {
        std::cerr << "event " << event << " " << platform::dump(payload) << "\n";
    }
};

// Long replies are printed as they are made.
class PrintingWriter : public lib::ReplyWriter {
public:
    void write(std::string_view piece) override {
        std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
};

int usage() {
    std::cerr << "usage: veltrane-cmd [--applications DIR] [--library DIR] [--volumes DIR] NAME [JSON-ARGUMENTS]\n";
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SystemRoots roots = platform::roots();
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        std::string opt = argv[i];
        if (opt == "--applications") roots.applications = argv[i + 1];
        else if (opt == "--library") roots.library = argv[i + 1];
        else if (opt == "--volumes") roots.volumes = argv[i + 1];
        else return usage();
    }
    if (i >= argc || argc - i > 2) return usage();
    platform::ScopedRoots scoped(roots);

    lib::Request request;
    request.name = argv[i];
    if (i + 1 < argc) {
        auto parsed = platform::parse_bounded(argv[i + 1]);
        if (auto* refusal = std::get_if<platform::JsonRefusal>(&parsed)) {
            if (refusal->malformed) {
                std::cerr << "veltrane-cmd: the arguments are not JSON: " << refusal->text << "\n";
                return 3;
            }
            request.args = lib::RefusedArgs{refusal->text};  // answered as an error reply
        } else {
            request.args = std::move(std::get<platform::Json>(parsed));
        }
    }
    PrintingApp app;
    request.app = &app;
    PrintingWriter writer;
    request.writer = &writer;

    auto reply = lib::handle_command(request);
    if (!reply) {
        std::cout << lib::Reply::not_found(request.name).json << "\n";
        return 2;
    }
    if (!reply->written) std::cout << reply->json;
    std::cout << "\n";
    return reply->ok ? 0 : 1;
}
