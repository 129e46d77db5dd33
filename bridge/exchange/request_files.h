// The exchange's file helpers every handler shares: finding a request file
// whatever its case, reading it, deleting it, and replacing an answer whole.
// The files' names are core/file_names.h.
#pragma once

#include <optional>
#include <string>

#include "core/context.h"
#include "core/failure.h"
#include "core/file_names.h"

namespace veltar {

// The name on disk of an ordinary file whose name equals `name` ignoring
// case; nothing when there is none. Throws RuntimeError when the directory
// cannot be read.
std::optional<std::string> FindRequestFile(Context& ctx, const std::string& name);

// The first line of a file (empty for an empty file).
std::string ReadFirstLine(Context& ctx, const std::string& diskName);

// Deletes the file found under `name` (any case) when there is one.
void DeleteIfPresent(Context& ctx, const std::string& name);

// Replaces a response file, keeping the name on disk when one exists in
// another case, so the sales application never sees two answers.
void ReplaceResponseFile(Context& ctx, const std::string& name, const std::string& content);

// Runs one step whose failure only skips it: the next step runs.
template <typename Step>
void SkipOnFailure(Step&& step) {
    try {
        step();
    } catch (const RuntimeError&) {
    }
}

}  // namespace veltar
