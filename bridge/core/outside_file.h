// Replacing one file in a directory outside the bridge's own, such as the
// textfile directory of node_exporter: the reader sees the old file or the
// new one whole, never a part.
#pragma once

#include <sys/types.h>

#include <string>

namespace veltar {

// Writes `content` under a hidden temporary name in `directory` (which must
// itself be a directory, not a link to one) and renames it over `name`. The
// file gets exactly `mode`, whatever the umask or the old file said; no link
// is followed, neither for the directory nor for the temporary file, and the
// rename replaces a link at `name` rather than writing through it. Not
// flushed: the content is worth nothing after a power failure and is
// written anew. Throws RuntimeError with the system's number on failure,
// and leaves no temporary file behind.
void ReplaceOutsideFile(const std::string& directory, const std::string& name,
                        const std::string& content, mode_t mode);

}  // namespace veltar
