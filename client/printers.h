// Several printers on one machine, as the clients see them: one bridge per
// printer, each in a directory of its own. The machine's main bridge
// directory is the default printer ("default"); every other printer has a
// name, and its directory is named by instances/NAME/veltar.dir beside the
// programs (root's file, made by veltar2000-setup --instance NAME, the same
// one the instance's launcher reads), unless the HTTP service's settings
// list the printers themselves (printer=NAME=DIR).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltar::client {

struct NamedPrinter {
    std::string name;
    std::string dir;
};

// The name of the default printer in paths and listings.
inline constexpr const char* kDefaultPrinterName = "default";

// a-z, 0-9, - and _, not starting with - or _, at most 32 characters: a name
// that is safe in a path, a URL and a unit name alike.
bool ValidPrinterName(const std::string& name);

// "NAME=DIR" of a printer= setting; false with `error` set when malformed.
bool ParsePrinterSetting(const std::string& value, NamedPrinter& printer, std::string& error);

// The printers of the instances made beside the program that is running, in
// name order; a folder without a usable veltar.dir is left out and named in
// `problems`.
std::vector<NamedPrinter> InstancePrinters(std::vector<std::string>& problems);

// The directory of printer `name`: DefaultBridgeDirectory() for "default",
// else the instance's. Nothing, with `error` set, when there is none.
std::optional<std::string> PrinterDirectory(const std::string& name, std::string& error);

}  // namespace veltar::client
