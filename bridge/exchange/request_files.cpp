#include "exchange/request_files.h"

#include <strings.h>

#include "core/platform.h"

namespace veltar {

std::optional<std::string> FindRequestFile(Context& ctx, const std::string& name) {
    std::optional<std::string> found = ctx.services.files.findFile(name);
    // The lookup already ignores case; the comparison says what counts as the
    // same name here, whatever the file service's own rule.
    if (found && ::strcasecmp(found->c_str(), name.c_str()) != 0) return std::nullopt;
    return found;
}

std::string ReadFirstLine(Context& ctx, const std::string& diskName) {
    const std::vector<std::string> lines = ctx.services.files.readLines(diskName);
    return lines.empty() ? std::string() : lines.front();
}

void DeleteIfPresent(Context& ctx, const std::string& name) {
    if (std::optional<std::string> found = FindRequestFile(ctx, name)) {
        ctx.services.files.remove(*found);
    }
}

void ReplaceResponseFile(Context& ctx, const std::string& name, const std::string& content) {
    const std::optional<std::string> found = FindRequestFile(ctx, name);
    ctx.services.files.replace(found ? *found : name, content);
}

}  // namespace veltar
