// A stored file written anew the only safe way: into a fresh file in the same
// folder, flushed to the disk, then renamed over the old name.  Until the
// rename the old file stays as it was, whatever failed (a full disk, a file
// size limit, a crash); a symbolic link at the name is itself replaced and
// its target never touched.  The terminal's parameter file and prmconv both
// write this way.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace kombu::posix {

enum class ReplaceOutcome {
    replaced,
    cannotCreate,  // no fresh file could be made in the folder
    incomplete,    // not every byte reached the disk; the old file is untouched
    cannotRename,  // the fresh file could not take the name; the old file is untouched
};

struct ReplaceResult {
    ReplaceOutcome outcome;
    int error;  // the errno of the failure, 0 when replaced
};

// Writes every byte, through interrupted writes.  False, with errno set, when
// the disk has no room or the write fails; a file size limit counts as a full
// disk (EFBIG), where its signal would otherwise end the process.
bool writeAllBytes(int fd, const void* bytes, std::size_t count);

// 'like' is the status of the file being replaced: the new file keeps its
// permission bits and, where the process may give it away, its owner.
// Without one the new file gets 'newMode'.
ReplaceResult replaceWholeFile(const std::string& path, const void* bytes, std::size_t size, const struct stat* like,
                               mode_t newMode);

}  // namespace kombu::posix
