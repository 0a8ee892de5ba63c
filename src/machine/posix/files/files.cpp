// DOS's file handles over the machine's files.  Every descriptor is opened
// close-on-exec, so a child (the shell escape, a pty host) never inherits
// the log or a file being sent.  When the user's locale speaks UTF-8, text
// files are converted at this boundary: the log's Shift-JIS is written as
// UTF-8, a file to send or a macro file is read from UTF-8 as Shift-JIS, and
// the names typed for them are UTF-8 on the disk.  The parameter file and its
// path are the machine's own and pass byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/control_codes.h"
#include "core/platform.h"
#include "machine/posix/line/encoding.h"
#include "machine/posix/files/file_text.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/files/whole_file.h"

namespace kombu::platform {
namespace {

constexpr int16_t firstHandle = 5;  // 0..4 are DOS's standard devices
using controls::CR;
using controls::LF;
constexpr uint8_t dosEndOfFile = controls::SUB;  // CTRL+Z
constexpr std::size_t rawBytes = 512;

struct OpenFile {
    int fd = -1;
    FileAccess access = FileAccess::readBinary;
    bool convert = false;
    // Reading text: the file's bytes as the terminal reads them, not yet taken.
    std::array<uint8_t, posix::Utf8ToShiftJis::outputBound(rawBytes)> text{};
    std::size_t textStart = 0;
    std::size_t textEnd = 0;
    bool physicalEnd = false;  // read() has answered 0
    bool ended = false;        // a Ctrl-Z or the physical end has been met
    int lookahead = -1;        // the byte after a CR, taken to see whether it is LF
    posix::Utf8ToShiftJis fromUser;
    posix::ShiftJisToUtf8 toUser;
};

std::array<OpenFile, 8> openFiles;
int lastReplaceErrno = 0;

OpenFile* openFileOf(int16_t handle) {
    const int index = handle - firstHandle;
    if (index < 0 || index >= static_cast<int>(openFiles.size()) || openFiles[index].fd < 0) return nullptr;
    return &openFiles[index];
}

int16_t openError(int error, FileAccess access) {
    switch (error) {
    case ENOENT: return access == FileAccess::appendText ? -dosPathNotFound : -dosFileNotFound;
    case ENOTDIR: return -dosPathNotFound;
    case EMFILE:
    case ENFILE: return -dosTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return -dosDiskFull;
    default: return -dosAccessDenied;
    }
}

int16_t writeError(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? -dosDiskFull : -dosWriteFault;
}

bool writeAll(int fd, const uint8_t* bytes, std::size_t count, int& error) {
    if (posix::writeAllBytes(fd, bytes, count)) return true;
    error = errno;
    return false;
}

// Refills the text buffer from the file; false at the physical end or on an error ('failed').
bool refill(OpenFile& file, bool& failed) {
    file.textStart = file.textEnd = 0;
    if (file.physicalEnd) return false;
    uint8_t raw[rawBytes];
    ssize_t got;
    do got = read(file.fd, raw, sizeof raw);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        failed = true;
        return false;
    }
    if (got == 0) {
        file.physicalEnd = true;
        if (file.convert) file.textEnd = file.fromUser.finish(file.text.data());
        return file.textEnd > 0;
    }
    if (file.convert) {
        file.textEnd = file.fromUser.convert(raw, static_cast<std::size_t>(got), file.text.data());
    } else {
        std::memcpy(file.text.data(), raw, static_cast<std::size_t>(got));
        file.textEnd = static_cast<std::size_t>(got);
    }
    return true;
}

// The next byte of the converted text, -1 at the end.
int nextTextByte(OpenFile& file, bool& failed) {
    if (file.lookahead >= 0) {
        const int byte = file.lookahead;
        file.lookahead = -1;
        return byte;
    }
    while (file.textStart == file.textEnd)
        if (!refill(file, failed)) return -1;
    return file.text[file.textStart++];
}

int16_t readText(OpenFile& file, uint8_t* buffer, uint16_t count) {
    bool failed = false;
    uint16_t got = 0;
    while (got < count && !file.ended) {
        int byte = nextTextByte(file, failed);
        if (byte < 0 || byte == dosEndOfFile) {
            file.ended = !failed;
            break;
        }
        if (byte == CR) {
            const int next = nextTextByte(file, failed);
            if (next == LF)
                byte = LF;
            else
                file.lookahead = next;
        }
        buffer[got++] = static_cast<uint8_t>(byte);
    }
    if (got == 0 && failed) return -dosReadFault;
    return static_cast<int16_t>(got);
}

// A symbolic link in a world-writable sticky folder (/tmp) that belongs
// neither to the user nor to the folder's owner: another user may have put
// it there to make the log land on a file of the user's.  The kernel's
// protected_symlinks refuses to follow these; not every system has it on.
bool plantedLink(const std::string& path) {
    struct stat link{};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat shared{};
    if (stat(folder.c_str(), &shared) != 0) return false;
    const bool sticky = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
    return sticky && link.st_uid != geteuid() && link.st_uid != shared.st_uid;
}

}  // namespace

int16_t openFile(const char* name, FileAccess access) {
    std::size_t index = 0;
    while (index < openFiles.size() && openFiles[index].fd >= 0) ++index;
    if (index == openFiles.size()) return -dosTooManyOpenFiles;

    const bool text = access != FileAccess::readBinary;
    const bool convert = text && posix::userTextIsUtf8();
    const std::string path = text ? posix::nameOnDisk(name) : std::string(name);
    // A link another user planted in a shared folder is not followed.
    if (access == FileAccess::appendText && plantedLink(path)) return -dosAccessDenied;
    // Not blocking in the open: a FIFO without a writer is no file to wait for.
    const int flags = access == FileAccess::appendText ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY;
    // A new log is the user's alone: with the sent data it holds what was typed.
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return openError(errno, access);
    struct stat info{};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Files are read from the disk; the log may also go to a device or a pipe.
    if (!regular && (access != FileAccess::appendText || S_ISDIR(info.st_mode))) {
        close(fd);
        return -dosAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    OpenFile& file = openFiles[index];
    file = OpenFile{};
    file.fd = fd;
    file.access = access;
    file.convert = convert;
    return static_cast<int16_t>(firstHandle + index);
}

int16_t readFile(int16_t handle, uint8_t* buffer, uint16_t count) {
    OpenFile* file = openFileOf(handle);
    if (file == nullptr || file->access == FileAccess::appendText) return -dosInvalidHandle;
    if (file->access == FileAccess::readText) return readText(*file, buffer, count);
    ssize_t got;
    do got = read(file->fd, buffer, count);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -dosReadFault : static_cast<int16_t>(got);
}

int16_t writeFile(int16_t handle, const uint8_t* bytes, uint16_t count) {
    OpenFile* file = openFileOf(handle);
    if (file == nullptr || file->access != FileAccess::appendText) return -dosInvalidHandle;
    int error = 0;
    if (!file->convert)
        return writeAll(file->fd, bytes, count, error) ? static_cast<int16_t>(count) : writeError(error);
    constexpr std::size_t piece = 256;
    uint8_t converted[posix::ShiftJisToUtf8::outputBound(piece)];
    for (std::size_t done = 0; done < count; done += piece) {
        const std::size_t size = count - done < piece ? count - done : piece;
        const std::size_t length = file->toUser.convert(bytes + done, size, converted);
        if (!writeAll(file->fd, converted, length, error)) return writeError(error);
    }
    return static_cast<int16_t>(count);
}

int16_t closeFile(int16_t handle) {
    OpenFile* file = openFileOf(handle);
    if (file == nullptr) return -dosInvalidHandle;
    int16_t result = 0;
    int error = 0;
    if (file->access == FileAccess::appendText && file->convert) {
        uint8_t held[posix::ShiftJisToUtf8::outputBound(0)];
        const std::size_t length = file->toUser.finish(held);
        if (!writeAll(file->fd, held, length, error)) result = writeError(error);
    }
    if (close(file->fd) != 0 && result == 0) result = writeError(errno);
    file->fd = -1;
    return result;
}

int16_t replaceFile(const char* name, const uint8_t* bytes, uint16_t count) {
    struct stat old{};
    const struct stat* like = nullptr;
    if (lstat(name, &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            lastReplaceErrno = EISDIR;
            return -dosAccessDenied;
        }
        // A file the user made read-only keeps what it holds; a link is
        // replaced by a file of the user's own.
        if (S_ISREG(old.st_mode)) {
            if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
                lastReplaceErrno = errno;
                return -dosAccessDenied;
            }
            // The owner stays; the mode does not: whatever an older file
            // allowed, the login string and the send strings (a password,
            // often) are the user's alone to read.
            old.st_mode = (old.st_mode & ~07777) | 0600;
            like = &old;
        }
    }
    const posix::ReplaceResult result = posix::replaceWholeFile(name, bytes, count, like, 0600);
    lastReplaceErrno = result.error;
    switch (result.outcome) {
    case posix::ReplaceOutcome::replaced: return 0;
    case posix::ReplaceOutcome::incomplete: return writeError(result.error);
    case posix::ReplaceOutcome::cannotCreate:
    case posix::ReplaceOutcome::cannotRename: return openError(result.error, FileAccess::appendText);
    }
    return -dosWriteFault;
}

}  // namespace kombu::platform

namespace kombu::posix {

int lastReplaceError() { return platform::lastReplaceErrno; }

bool userTextIsUtf8() { return localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")); }

std::string nameOnDisk(const char* name) {
    if (!userTextIsUtf8()) return name;
    const std::size_t length = std::strlen(name);
    std::string spelled(ShiftJisToUtf8::outputBound(length), '\0');
    ShiftJisToUtf8 conversion;
    auto* out = reinterpret_cast<uint8_t*>(spelled.data());
    std::size_t size = conversion.convert(reinterpret_cast<const uint8_t*>(name), length, out);
    size += conversion.finish(out + size);
    spelled.resize(size);
    return spelled;
}

}  // namespace kombu::posix
