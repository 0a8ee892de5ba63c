// make_mixed_file FILE [MEGABYTES]: ASCII text, Japanese UTF-8 and escape
// sequences, the same bytes on every run.
#include <cstdio>
#include <cstdlib>

#include "streams.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_mixed_file FILE [MEGABYTES]\n");
        return 2;
    }
    std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 20;
    std::string bytes = kombu::bench::makeMixedFile(megabytes << 20);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
