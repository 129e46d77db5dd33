/*
 * Resolves printer names to bridge directories. A printer is the default one, one given as a
 * NAME=DIR setting, or a folder under instances/ beside the running program whose veltar.dir names
 * its directory. Names are checked by one rule everywhere. InstancePrinters lists the instances
 * sorted by name and records each bad one as a problem rather than stopping.
 */
#include "printers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bridge_directory.h"

namespace veltar::client {
namespace {

// The running program's folder with its trailing slash, from /proc/self/exe; empty when readlink
// fails.
std::string ProgramFolder() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string program(self, static_cast<std::size_t>(n));
    program.erase(program.rfind('/') + 1);
    return program;
}

// The first line of instances/NAME/veltar.dir, checked as the bridge checks
// its own veltar.dir: an absolute path of an existing directory.
std::optional<std::string> InstanceDirectory(const std::string& program, const std::string& name,
                                             std::string& error) {
    const std::string folder = program + "instances/" + name;
    const BridgeDirectory settings(folder);
    const std::optional<std::string> text = settings.read("veltar.dir");
    if (!text) {
        error = "no printer " + name + " (" + folder + "/veltar.dir is missing)";
        return std::nullopt;
    }
    // Only the first line counts; trailing slashes are stripped, but a lone "/" is kept.
    std::string dir = text->substr(0, text->find_first_of("\r\n"));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    struct stat st;
    if (dir.empty() || dir[0] != '/' || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + "/veltar.dir does not name an existing absolute directory";
        return std::nullopt;
    }
    return dir;
}

}  // namespace

// 1 to 32 characters from lowercase letters, digits, - and _, not starting with - or _: "shop-2"
// passes, "Shop" and "_x" do not. Since '.' and '/' are refused, a valid name is safe to join into
// a path.
bool ValidPrinterName(const std::string& name) {
    if (name.empty() || name.size() > 32 || name[0] == '-' || name[0] == '_') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Splits at the first '=', so the directory may itself hold '='; with no '=' it is empty and
// refused. Unlike an instance, the directory is checked only for being absolute, not for existing.
bool ParsePrinterSetting(const std::string& value, NamedPrinter& printer, std::string& error) {
    const auto eq = value.find('=');
    const std::string name = value.substr(0, eq);
    const std::string dir = eq == std::string::npos ? std::string() : value.substr(eq + 1);
    if (!ValidPrinterName(name) || name == kDefaultPrinterName) {
        error = "printer: '" + name + "' is not a printer name (a-z, 0-9, - and _; not default)";
        return false;
    }
    if (dir.empty() || dir[0] != '/') {
        error = "printer: " + name + " needs an absolute directory (printer=NAME=DIR)";
        return false;
    }
    printer = {name, dir};
    return true;
}

// When the program folder or instances/ cannot be opened, the list is empty and no problem is
// recorded.
std::vector<NamedPrinter> InstancePrinters(std::vector<std::string>& problems) {
    std::vector<NamedPrinter> found;
    const std::string program = ProgramFolder();
    if (program.empty()) return found;
    DIR* folder = ::opendir((program + "instances").c_str());
    if (folder == nullptr) return found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!ValidPrinterName(name) || name == kDefaultPrinterName) {
            problems.push_back("instances/" + name + ": not a printer name, left out");
            continue;
        }
        std::string error;
        if (const auto dir = InstanceDirectory(program, name, error)) {
            found.push_back({name, *dir});
        } else {
            problems.push_back(error);
        }
    }
    ::closedir(folder);
    // readdir returns entries in no set order, so sorting keeps the list the same from run to run.
    std::sort(found.begin(), found.end(),
              [](const NamedPrinter& a, const NamedPrinter& b) { return a.name < b.name; });
    return found;
}

// The name is validated before it becomes part of a path, so a name like ".." never reaches
// InstanceDirectory.
std::optional<std::string> PrinterDirectory(const std::string& name, std::string& error) {
    if (name == kDefaultPrinterName) return DefaultBridgeDirectory(error);
    if (!ValidPrinterName(name)) {
        error = "'" + name + "' is not a printer name (a-z, 0-9, - and _)";
        return std::nullopt;
    }
    return InstanceDirectory(ProgramFolder(), name, error);
}

}  // namespace veltar::client
