/*
 * Replaces a file by building its successor beside it, with writeAllBytes as the lower layer that
 * pushes bytes into a descriptor. replaceWholeFile creates the temporary, sets owner and mode,
 * writes, flushes, closes and renames, in that order. A step that stops it goes through failed,
 * which removes the temporary and passes on that step's errno. SIGXFSZ handling is process-wide,
 * so the guard changes it only for the length of one writeAllBytes call.
 */
#include "machine/posix/files/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kombu::posix {
namespace {

// While one of these is alive a write past the file size limit fails with
// EFBIG instead of raising SIGXFSZ, whose default action ends the process.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // Without this flag a failed sigaction would make the destructor install the zeroed
        // previous_.
        saved_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (saved_) sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_{};
    bool saved_ = false;
};

// The error arrives by value, read before unlink can change errno. An empty name means there is no
// file to remove.
ReplaceResult failed(ReplaceOutcome outcome, int error, const std::string& temporary) {
    if (!temporary.empty()) unlink(temporary.c_str());
    return {outcome, error};
}

}  // namespace

bool writeAllBytes(int fd, const void* bytes, std::size_t count) {
    FileSizeSignalIgnored sizeLimitIsAFullDisk;
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        ssize_t written = write(fd, next, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller to report.
            if (written == 0) errno = ENOSPC;
            return false;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

ReplaceResult replaceWholeFile(const std::string& path, const void* bytes, std::size_t size, const struct stat* like,
                               mode_t newMode) {
    const std::size_t slash = path.rfind('/');
    // "a.prm" gives ".", "/a.prm" gives "/" and "/x/a.prm" gives "/x". Staying in the same folder
    // matters because rename cannot cross file systems.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".XXXXXX";

    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failed(ReplaceOutcome::cannotCreate, errno, "");
    if (like != nullptr) {
        if (fchown(fd, like->st_uid, like->st_gid) != 0) { /* not ours to give away */
        }
        // The mode follows fchown because a change of owner can clear the set-ID bits.
        fchmod(fd, like->st_mode & 07777);
    } else {
        fchmod(fd, newMode & 07777);
    }

    bool complete = writeAllBytes(fd, bytes, size) && fsync(fd) == 0;
    int error = complete ? 0 : errno;
    // An error from close counts only if nothing failed earlier, so the first cause is the one
    // reported.
    if (close(fd) != 0 && complete) {
        complete = false;
        error = errno;
    }
    if (!complete) return failed(ReplaceOutcome::incomplete, error, temporary);
    if (rename(temporary.c_str(), path.c_str()) != 0) return failed(ReplaceOutcome::cannotRename, errno, temporary);

    // The new name itself must reach the disk too.
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened, so trouble here does not change the outcome.
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return {ReplaceOutcome::replaced, 0};
}

}  // namespace kombu::posix
