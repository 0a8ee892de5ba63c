// The reader of a file to send and of a macro file (DOS's text mode over
// the machine's files): in a UTF-8 locale the file's UTF-8 becomes
// Shift-JIS, CR LF becomes LF (a CR alone stays), and a Ctrl+Z or the
// physical end ends the text, for good.  Read in pieces of any size, the
// text is the same as the whole file's conversion treated so in one go.
//
// Input: byte 0 bit 0 the user's locale speaks UTF-8; byte 1 the sizes of
// the reads (its low nibble + 1, and the high nibble + 1 for every other
// read); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "code_checks.h"
#include "core/platform.h"
#include "machine/posix/files/file_text.h"

using kombu::fuzz::require;
namespace platform = kombu::platform;

namespace {

// The text as the terminal reads it, from the converted whole.
std::string textModeOf(const std::string& converted) {
    std::string text;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        const char c = converted[i];
        if (c == '\x1A') break;
        if (c == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n') continue;
        text.push_back(c);
    }
    return text;
}

std::string converted(const std::string& file, bool utf8) {
    if (!utf8) return file;
    kombu::posix::Utf8ToShiftJis conversion;
    std::string out(kombu::posix::Utf8ToShiftJis::outputBound(file.size()), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    std::size_t length = conversion.convert(reinterpret_cast<const uint8_t*>(file.data()), file.size(), bytes);
    length += conversion.finish(bytes + length);
    out.resize(length);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const bool utf8 = (input[0] & 1) != 0;
    const uint16_t sizes[2] = {static_cast<uint16_t>((input[1] & 0x0F) + 1),
                               static_cast<uint16_t>((input[1] >> 4) + 1)};
    const std::string file(reinterpret_cast<const char*>(input + 2), size - 2);
    setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);

    const int fd = memfd_create("file-to-send", MFD_CLOEXEC);
    require(fd >= 0, "a file in memory");
    require(write(fd, file.data(), file.size()) == static_cast<long>(file.size()), "the file written");
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const int16_t handle = platform::openFile(name.c_str(), platform::FileAccess::readText);
    require(handle >= 0, "the file opens");
    std::string text;
    uint8_t buffer[16];
    for (int read = 0;; ++read) {
        const int16_t got = platform::readFile(handle, buffer, sizes[read % 2]);
        require(got >= 0 && got <= sizes[read % 2], "a read gives at most what was asked");
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    }
    require(platform::readFile(handle, buffer, sizeof buffer) == 0, "the end stays the end");
    require(platform::closeFile(handle) == 0, "the file closes");
    close(fd);
    require(text == textModeOf(converted(file, utf8)), "the text is the file's, whatever the reads", file);
    return 0;
}
