// make_mixed_file FILE [MEGABYTES [KIND]]: a host file for the end-to-end
// run, the same bytes on every run: KIND mixed (the default: ASCII text,
// Japanese UTF-8 and escape sequences), plain, japanese, editor or scroll.
// Every file ends with the end-of-stream screen (streams.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "streams.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_mixed_file FILE [MEGABYTES [mixed|plain|japanese|editor|scroll]]\n");
        return 2;
    }
    using kombu::bench::StreamKind;
    std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 20;
    const char* kind = argc > 3 ? argv[3] : "mixed";
    StreamKind stream = StreamKind::plainText;
    bool mixed = false;
    if (std::strcmp(kind, "mixed") == 0) {
        mixed = true;
    } else if (std::strcmp(kind, "plain") == 0) {
        stream = StreamKind::plainText;
    } else if (std::strcmp(kind, "japanese") == 0) {
        stream = StreamKind::japaneseText;
    } else if (std::strcmp(kind, "editor") == 0) {
        stream = StreamKind::editorRedraw;
    } else if (std::strcmp(kind, "scroll") == 0) {
        stream = StreamKind::fastScroll;
    } else {
        std::fprintf(stderr, "make_mixed_file: unknown kind %s\n", kind);
        return 2;
    }
    std::string bytes = kombu::bench::makeHostFile(stream, mixed, megabytes << 20);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
