// prmconv: turns a parameter file of the previous release (1324 bytes) into
// the current layout (1326 bytes) by inserting the numeric keypad assignment
// word, " Shift+ " (1), after the eight old function-setting words.
//
// The file is found in the current directory without regard to letter case,
// as DOS finds it, and keeps its name.  The new contents replace it whole
// (machine/posix/files/whole_file.h), so a full disk or a crash never leaves a
// damaged parameter file.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/posix/files/whole_file.h"

namespace {

using kombu::posix::ReplaceOutcome;
using kombu::posix::ReplaceResult;
using kombu::posix::replaceWholeFile;

constexpr char fileName[] = "KOMBU.PRM";
constexpr size_t oldSize = 1324;
constexpr size_t newSize = 1326;
constexpr size_t insertAt = 124;  // after tab stops, CommChoices and 8 FeatureChoices words

enum ExitStatus {
    converted = 0,
    cannotWrite = 1,
    noFile = 2,
    wrongSize = 3,
    diskFull = 4,
};

// Messages are written in the user's character set; when it cannot hold them
// they go out as UTF-8 rather than not at all.
void say(const char* utf8) {
    const char* codeset = nl_langinfo(CODESET);
    size_t length = std::strlen(utf8);
    if (codeset != nullptr && std::strcmp(codeset, "UTF-8") != 0) {
        iconv_t converter = iconv_open(codeset, "UTF-8");
        if (converter != iconv_t(-1)) {
            std::string out(length * 4 + 16, '\0');
            char* in = const_cast<char*>(utf8);
            size_t inLeft = length;
            char* outPtr = out.data();
            size_t outLeft = out.size();
            bool ok = iconv(converter, &in, &inLeft, &outPtr, &outLeft) != size_t(-1) &&
                      iconv(converter, nullptr, nullptr, &outPtr, &outLeft) != size_t(-1);
            iconv_close(converter);
            if (ok) {
                std::fwrite(out.data(), 1, out.size() - outLeft, stdout);
                return;
            }
        }
    }
    std::fwrite(utf8, 1, length, stdout);
}

int finish(const char* message, ExitStatus status) {
    say(message);
    std::fflush(stdout);
    return status;
}

bool equalIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The directory entry DOS would open for "KOMBU.PRM": the exact name when it
// exists, otherwise the first name (in byte order) equal to it ignoring case.
std::string findParameterFile() {
    std::string found;
    DIR* dir = opendir(".");
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir)) {
        if (!equalIgnoringAsciiCase(entry->d_name, fileName)) continue;
        if (std::strcmp(entry->d_name, fileName) == 0) {
            found = entry->d_name;
            break;
        }
        if (found.empty() || found > entry->d_name) found = entry->d_name;
    }
    closedir(dir);
    return found;
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    say("ＫＯＭＢＵ/VT282 パラメータファイル変換ユーティリティ\n");
    say("Copyright (C) KOMBU developers\n\n");

    const std::string name = findParameterFile();
    std::FILE* in = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    struct stat info{};
    const bool haveInfo = in != nullptr && fstat(fileno(in), &info) == 0;
    if (in != nullptr && haveInfo && !S_ISREG(info.st_mode)) {  // a directory is no file to DOS
        std::fclose(in);
        in = nullptr;
    }
    if (in == nullptr) return finish("カレントディレクトリに KOMBU.PRM がありません\n", noFile);

    // One byte of room beyond the old size tells a longer file from a fitting one.
    unsigned char buffer[newSize + 1];
    size_t size = std::fread(buffer, 1, oldSize + 1, in);
    std::fclose(in);
    if (size != oldSize) return finish("ファイルサイズが違います\n", wrongSize);

    std::memmove(buffer + insertAt + 2, buffer + insertAt, oldSize - insertAt);
    buffer[insertAt] = 0x01;
    buffer[insertAt + 1] = 0x00;

    // A file DOS could not open for writing (read-only) is not replaced either.
    int check = open(name.c_str(), O_WRONLY);
    if (check < 0) return finish("パラメータファイルに書き込めません\n", cannotWrite);
    close(check);

    const ReplaceResult written = replaceWholeFile(name, buffer, newSize, haveInfo ? &info : nullptr, 0644);
    switch (written.outcome) {
    case ReplaceOutcome::replaced: break;
    case ReplaceOutcome::incomplete: return finish("ディスクの空き領域が不足しています\n", diskFull);
    case ReplaceOutcome::cannotCreate:
    case ReplaceOutcome::cannotRename: return finish("パラメータファイルに書き込めません\n", cannotWrite);
    }
    return finish("正常に終了しました\n", converted);
}
