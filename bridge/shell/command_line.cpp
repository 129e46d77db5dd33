/*
 * Decides from argv whether the bridge starts. With no arguments it returns nothing. Exactly
 * "--help" or "--version" prints to out and returns 0; anything else writes one error line and
 * returns the usage status.
 */
#include "shell/command_line.h"

#include <string_view>

#include "shell/startup.h"

namespace veltar {

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& errors) {
    // argc of 0 or 1 means no arguments, so the bridge runs.
    if (argc <= 1) return std::nullopt;
    // A null argv[1] is treated as an empty argument, which then falls through to the error.
    const std::string_view argument = argv[1] != nullptr ? argv[1] : "";
    // Only a lone argument counts: "--help" followed by anything else is an error.
    if (argc == 2 && argument == "--help") {
        out << "Utilizare: veltar2000 [--help | --version]\n"
               "\n"
               "VELTAR2000 este puntea dintre aplicatia de vanzari si imprimanta fiscala.\n"
               "Pornit fara argumente, lucreaza in directorul sau (cererile, raspunsurile,\n"
               "Conf.ini, Veltar.log) si deschide portul imprimantei din Conf.ini.\n"
               "\n"
               "  --help     afiseaza acest text si iese\n"
               "  --version  afiseaza versiunea si iese\n";
        return 0;
    }
    if (argc == 2 && argument == "--version") {
        out << "veltar2000 " << kVersionMajor << '.' << kVersionMinor << '.' << kVersionRevision
            << '\n';
        return 0;
    }
    // Only the first argument is quoted, even when more were given.
    errors << "veltar2000: argument necunoscut '" << argument
           << "' (programul nu primeste argumente; vezi --help)\n";
    return kUsageExitStatus;
}

}  // namespace veltar
