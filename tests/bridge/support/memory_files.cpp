/*
 * Holds a directory in memory: `files` maps exact names to their content, `directories` holds the
 * sub-directories, and a name's parent is everything before its last '/'. Every operation first
 * calls check(), which throws the first matching failure registered with failOn and counts it
 * down, so a failing call changes nothing. Changing calls add to `writes` before that check, so
 * failed attempts are logged too. replace, append and rename advance a counter per name, and
 * stamp() reports that counter as the modification time.
 */
#include "memory_files.h"

#include <strings.h>

#include <cerrno>
#include <string_view>

#include "failure.h"
#include "platform.h"

namespace veltar::testing {

// With times -1 the count never reaches 0, so the failure repeats forever.
void MemoryFiles::failOn(FileOperation operation, const std::string& name, int errnum,
                         int times) {
    failures_.push_back(Failure{operation, name, errnum, times});
}

void MemoryFiles::check(FileOperation operation, const std::string& name) const {
    // Failures are tried in the order they were registered, and the first match throws;
    // `failures_` is mutable so that const lookups can count down, and used-up entries stay in the
    // list but are skipped.
    for (Failure& f : failures_) {
        if (f.operation != operation || (f.name != "*" && f.name != name) || f.times == 0) {
            continue;
        }
        // With times 2, two calls throw and the third goes through.
        if (f.times > 0) --f.times;
        throw SystemError(f.errnum);
    }
}

// Only the direct parent is checked: "a/b/c" needs "a/b" in `directories`, while a name without
// '/' always passes.
void MemoryFiles::requireParent(const std::string& name) const {
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && directories.count(name.substr(0, slash)) == 0) {
        throw SystemError(ENOENT);
    }
}

std::optional<std::string> MemoryFiles::findFile(const std::string& name) const {
    check(FileOperation::Find, name);
    // As on disk: a missing sub-directory fails the lookup, the sub-directory
    // is taken as named, only the file's own name is compared ignoring case.
    requireParent(name);
    // An exact match is returned before any search that ignores case.
    if (files.count(name) != 0) return name;
    const std::size_t slash = name.rfind('/');
    // "sub/ERR.TXT" gives prefix "sub/" and leaf "ERR.TXT". A stored "sub/err.txt" matches, but
    // "SUB/err.txt" does not, because the prefix is compared case-sensitively.
    const std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string leaf = name.substr(prefix.size());
    for (const auto& [stored, content] : files) {
        if (stored.compare(0, prefix.size(), prefix) != 0) continue;
        // Compared in place, without a copy of every name: the fuzz
        // harnesses look files up thousands of times a second.
        const std::string_view storedLeaf = std::string_view(stored).substr(prefix.size());
        // The leaf must contain no '/', so "sub/x/err.txt" is not taken for "sub/err.txt". The
        // stored spelling is returned, and among several case variants the first in map order
        // wins.
        if (storedLeaf.find('/') == std::string_view::npos &&
            ::strcasecmp(stored.c_str() + prefix.size(), leaf.c_str()) == 0) {
            return stored;
        }
    }
    return std::nullopt;
}

std::vector<std::string> MemoryFiles::readLines(const std::string& name) const {
    return SplitLines(readAll(name));
}

std::string MemoryFiles::readAll(const std::string& name) const {
    check(FileOperation::Read, name);
    auto it = files.find(name);
    // Reading a name that is a directory fails with EISDIR, and reading a name that does not exist
    // fails with ENOENT.
    if (it == files.end()) throw SystemError(directories.count(name) != 0 ? EISDIR : ENOENT);
    return it->second;
}

std::vector<std::string> MemoryFiles::listNames() const {
    // Under the name "*", only failures registered for "*" apply. Only top-level names are listed,
    // first the files and then the directories, each group in sorted order.
    check(FileOperation::Find, "*");
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        if (name.find('/') == std::string::npos) names.push_back(name);
    }
    for (const std::string& name : directories) {
        if (name.find('/') == std::string::npos) names.push_back(name);
    }
    return names;
}

std::optional<FileStamp> MemoryFiles::stamp(const std::string& name) const {
    check(FileOperation::Find, name);
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    FileStamp result;
    result.size = static_cast<int64_t>(it->second.size());
    auto m = modifications_.find(name);
    // A file that was never written reports modification 0, and a file with no entry in `ages`
    // looks one hour old.
    result.modifiedNanoseconds = m == modifications_.end() ? 0 : m->second;
    auto age = ages.find(name);
    result.ageMilliseconds = age == ages.end() ? 3600 * 1000 : age->second;
    return result;
}

void MemoryFiles::replace(const std::string& name, const std::string& content) {
    writes.push_back("replace:" + name);
    check(FileOperation::Replace, name);
    requireParent(name);
    if (directories.count(name) != 0) throw SystemError(EISDIR);
    // replace creates the file when it is missing; a directory of that name was refused just
    // above.
    files[name] = content;
    ++modifications_[name];
}

void MemoryFiles::append(const std::string& name, const std::string& text) {
    writes.push_back("append:" + name);
    check(FileOperation::Append, name);
    requireParent(name);
    if (directories.count(name) != 0) throw SystemError(EISDIR);
    // Appending to a missing file creates it with `text` as its content.
    files[name] += text;
    ++modifications_[name];
}

void MemoryFiles::remove(const std::string& name) {
    writes.push_back("remove:" + name);
    check(FileOperation::Remove, name);
    // remove skips the parent check; only files are removed, and a directory name gives EISDIR.
    if (files.erase(name) == 0) throw SystemError(directories.count(name) != 0 ? EISDIR : ENOENT);
}

void MemoryFiles::rename(const std::string& from, const std::string& to) {
    writes.push_back("rename:" + from + ">" + to);
    check(FileOperation::Rename, from);
    auto it = files.find(from);
    if (it == files.end()) throw SystemError(ENOENT);
    std::string content = std::move(it->second);
    files.erase(it);
    files[to] = std::move(content);
    // If `from` had count 2, `to` gets 3. An existing `to` is overwritten, the parent of `to` is
    // not checked, and `ages` is not carried over.
    modifications_[to] = modifications_[from] + 1;
}

void MemoryFiles::createDirectory(const std::string& name) {
    writes.push_back("mkdir:" + name);
    check(FileOperation::CreateDirectory, name);
    requireParent(name);
    // The name is refused with EEXIST when either a file or a directory already has it.
    if (directories.count(name) != 0 || files.count(name) != 0) throw SystemError(EEXIST);
    directories.insert(name);
}

std::string MemoryFiles::content(const std::string& name) const {
    // content() skips check(), so injected failures never affect what a test reads back.
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
}

}  // namespace veltar::testing
