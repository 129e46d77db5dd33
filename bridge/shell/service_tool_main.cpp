// veltar2000-service: the technician's operations on a till without a
// screen (service_tool.h). Only root and the members of the group
// veltar-tech may run it; it refuses while the bridge runs on the same
// directory, and keeps the bridge from starting while it works (the bridge's
// own instance lock), so there is never a second process on the port. Every
// operation is logged in Veltar.log with who asked.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/headless_window_services.h"
#include "core/kordal_binding.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/settings.h"
#include "command/queries.h"
#include "shell/service_tool.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoRights = 5;
constexpr int kExitBridgeRuns = 6;

// The screens' boxes go to standard output and Veltar.log; a question is
// answered Yes (or OK) only when the technician confirmed with --yes.
class ToolWindowServices : public veltar::HeadlessWindowServices {
public:
    ToolWindowServices(veltar::Clock& clock, std::ostream& out, bool yes)
        : HeadlessWindowServices(clock, out), yes_(yes) {}
    veltar::Answer messageBox(const std::string& text, const std::string& title, veltar::Icon icon,
                              veltar::Buttons buttons) override {
        HeadlessWindowServices::messageBox(text, title, icon, buttons);
        switch (buttons) {
            case veltar::Buttons::Ok: return veltar::Answer::Ok;
            case veltar::Buttons::OkCancel: return yes_ ? veltar::Answer::Ok : veltar::Answer::Cancel;
            case veltar::Buttons::YesNo: return yes_ ? veltar::Answer::Yes : veltar::Answer::No;
        }
        return veltar::Answer::Ok;
    }

private:
    bool yes_;
};

// The name of who asked: the user behind sudo when root was reached so.
std::string WhoAsked() {
    const uid_t uid = ::getuid();
    const passwd* pw = ::getpwuid(uid);
    std::string who = (pw != nullptr ? pw->pw_name : "uid") + std::string(" (uid ") +
                      std::to_string(uid) + ")";
    if (uid == 0) {
        if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') {
            who += " prin sudo de " + std::string(sudo);
        }
    }
    return who;
}

bool MayUse() {
    if (::geteuid() == 0) return true;
    const group* tech = ::getgrnam(veltar::kTechnicianGroup);
    if (tech == nullptr) return false;
    if (::getegid() == tech->gr_gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgroups(count, groups.data()) < 0) return false;
    for (gid_t g : groups) {
        if (g == tech->gr_gid) return true;
    }
    return false;
}

void PrintUsage(std::ostream& out) {
    out << "usage: veltar2000-service [--dir DIR] [--yes] [--detailed] OPERATION [ARGUMENTS]\n"
        << "operations:\n"
        << veltar::ServiceOperationsHelp()
        << "Fiscalization and the switch to the leu greu stay on the service screen.\n"
        << "options:\n"
        << "  --help     this text\n"
        << "  --version  the version\n"
        << "exit codes: 0 done, 1 refused, 2 usage, 5 no rights, 6 the bridge runs\n";
}

int Usage(const std::string& why) {
    std::cerr << "veltar2000-service: " << why << "\n";
    PrintUsage(std::cerr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    veltar::ServiceOperation op;
    std::string directory;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << "veltar2000-service: the technician's operations on a till without a screen\n";
            PrintUsage(std::cout);
            return kExitDone;
        } else if (a == "--version") {
            std::cout << "veltar2000-service " VELTAR_VERSION "\n";
            return kExitDone;
        } else if (a == "--yes") {
            op.yes = true;
        } else if (a == "--detailed") {
            op.detailed = true;
        } else if (a == "--dir") {
            if (i + 1 >= argc) return Usage("--dir needs a directory");
            directory = argv[++i];
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return Usage("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return Usage("no operation");
    op.name = words[0];
    op.args.assign(words.begin() + 1, words.end());
    if (const std::string why = veltar::CheckServiceOperation(op); !why.empty()) return Usage(why);

    if (!MayUse()) {
        std::cerr << "veltar2000-service: doar root sau membrii grupului " << veltar::kTechnicianGroup
                  << " pot folosi aceste operatii.\n";
        return kExitNoRights;
    }
    try {
        if (directory.empty()) directory = veltar::BridgeDirectory(veltar::ProgramDirectory());
    } catch (const veltar::RuntimeError& failure) {
        std::cerr << "veltar2000-service: the bridge directory is unknown: " << failure.what() << "\n";
        return kExitUsage;
    }
    std::setlocale(LC_ALL, "");
    // One process on the port: the bridge's own lock, held until this ends.
    if (veltar::AnotherInstanceRuns(directory)) {
        std::cerr << "veltar2000-service: VELTAR2000 ruleaza pe " << directory
                  << " si foloseste imprimanta. Opriti-l intai (systemctl stop veltar2000), "
                     "apoi porniti-l din nou dupa operatie.\n";
        return kExitBridgeRuns;
    }

    veltar::SystemClock clock;
    veltar::DirectoryFiles files(directory);
    ToolWindowServices ui(clock, std::cout, op.yes);
    // The library from the program's own directory, as the bridge loads it.
    std::unique_ptr<veltar::KordalExports> kordal = veltar::MakeDynamicKordal(veltar::ProgramDirectory());
    veltar::Context ctx(veltar::Services{ui, clock, files, *kordal});
    ui.attach(ctx);
    ctx.windows.display = false;
    ctx.regional = veltar::RegionalFormat::fromCurrentLocale();

    std::string asked = op.name;
    for (const std::string& a : op.args) asked += " " + a;
    int status = kExitRefused;
    try {
        veltar::ReadStartupSettings(ctx);
        veltar::ScrieLog(ctx, "veltar2000-service: " + asked + ", cerut de " + WhoAsked(), 0);
        const int32_t port = ctx.settings.ComPort;
        if (kordal->InitializeazaSerialaNr(port) != port) {
            std::cout << "Portul imprimantei (COM" << port << ") nu se poate deschide.\n";
        } else {
            // The money state as the trading checks set it, for the drawer sums.
            int32_t printer = 0;
            veltar::DateTime when;
            int32_t z = 0;
            std::string response;
            if (veltar::CitesteLeuGreuImp(ctx, printer, when, z, response)) {
                ctx.money.NrZecimale = ctx.money.LeuGreu != 0 ? 2 : 0;
                ctx.money.FactorLeu = veltar::Amount::fromInt(ctx.money.LeuGreu != 0 ? 10000 : 1);
            }
            status = veltar::RunServiceOperation(ctx, op, std::cout);
            kordal->InchidePort(port);
        }
        veltar::ScrieLog(ctx, "veltar2000-service: " + asked + (status == kExitDone ? ": executat" : ": refuzat"),
                         0);
    } catch (const veltar::RuntimeError& failure) {
        std::cout << "veltar2000-service: " << failure.what() << "\n";
        status = kExitRefused;
    }
    return status;
}
