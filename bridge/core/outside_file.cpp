#include "outside_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"
#include "safe_file.h"

namespace veltar {

void ReplaceOutsideFile(const std::string& directory, const std::string& name,
                        const std::string& content, mode_t mode) {
    // The directory itself is not taken through a link either.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) throw SystemError(errno);
    // The collector reads only names ending in .prom: the temporary name
    // (".name.xxxxxx") does not, so a half-written file is never read.
    const int error = safe_file::Replace(dir, name, content, mode, false);
    ::close(dir);
    if (error != 0) throw SystemError(error);
}

}  // namespace veltar
