// fpsim: the virtual fiscal printer on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "fpsim/pty_printer.h"
#include "fpsim/tcp_line.h"

namespace {

// The printing time per line used with --pace when --line-ms is not given. usage() prints it
// through its %d.
constexpr int kDefaultLineMs = 40;

void usage(std::FILE* out) {
  // The format has a %d and two %s for the arguments at the end, and it writes "%%" for a literal
  // percent sign. Any other percent sign added to this text must also be doubled.
  std::fprintf(out,
               "Usage: fpsim --link PATH [--listen HOST:PORT] [options]\n"
               "A virtual fiscal printer. It serves a pseudo-terminal in the foreground until\n"
               "SIGINT or SIGTERM, then saves its state and removes the link.\n"
               "Point the library at it with KORDAL_COM1=PATH (port 1), or, with --listen,\n"
               "KORDAL_COM1=tcp://HOST:PORT.\n"
               "\n"
               "Options:\n"
               "  --link PATH         make PATH a link to the terminal device (required\n"
               "                      unless --listen is given)\n"
               "  --listen HOST:PORT  also serve the printer on TCP, one connection at a time\n"
               "                      (a second waits until the first ends); port 0 takes a\n"
               "                      free one. Prints: fpsim: listening on HOST:PORT\n"
               "  --state FILE        printer memory across runs (fiscal memory, counters, VAT\n"
               "                      rates, identity, leu state, drawer sums, open receipt);\n"
               "                      without it, or when FILE does not exist yet, the printer\n"
               "                      starts new: fiscalized, VAT rates 21/11/0/0, ready to sell\n"
               "  --journal FILE      append the paper roll (everything printed) to FILE;\n"
               "                      closed fiscal receipts are recorded in FILE.receipts\n"
               "  --receipts FILE     record closed fiscal receipts in FILE instead\n"
               "  --control PATH      create a FIFO at PATH that takes control lines (below)\n"
               "  --pace              send reply bytes at 9600 baud (1.04 ms a byte) and take\n"
               "                      printing time per printed line\n"
               "  --line-ms N         printing time per line with --pace (default %d)\n"
               "  --late-ms N         delay of a late reply (fault late; default 7000)\n"
               "  --events PATH       after each request frame write one line to PATH (a file,\n"
               "                      created and appended to; a FIFO needs its reader first):\n"
               "                        N CMD [silent] [held]\n"
               "                      N the frame's request number, CMD its command code, in\n"
               "                      decimal; written once the reply has been sent, before\n"
               "                      the next byte is read; silent: no reply was sent (a\n"
               "                      fault); held: the printer now holds (hold-after N).\n"
               "                      The control line release adds the line: released N\n"
               "  --power-loss MODE   keep: an open receipt survives a power failure or\n"
               "                      restart and S5 0x40 is reported (default);\n"
               "                      lose: an unpaid receipt is cancelled, a fully paid\n"
               "                      one is closed into the fiscal memory at power-up\n"
               "  --help              this text\n"
               "  --version           the version\n"
               "\n"
               "Control lines (one per line, e.g. echo 'paper-out on' > PATH):\n%s%s"
               "\n"
               "Receipt record lines (tab-separated):\n"
               "  RECEIPT number date-time total paid change\n"
               "  LINE name group quantity-millionths unit-price sign percent-hundredths value\n"
               "  ADJUST group %%|v amount-or-percent-hundredths value\n"
               "  PAY mode amount\n"
               "  END number\n",
               kDefaultLineMs, fpsim::controlLineHelp(), fpsim::kNetControlHelp);
}

bool takeValue(int argc, char** argv, int& i, std::string& out) {
  // When the option is the last argument there is no value to take. The caller then exits with
  // status 2.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "fpsim: %s needs a value\n", argv[i]);
    return false;
  }
  // Moves i onto the value, so the main loop's ++i goes on with the next option.
  out = argv[++i];
  return true;
}

bool toMs(const std::string& s, long& out) {
  char* end = nullptr;
  // strtol only sets errno on overflow, so errno is cleared first to keep an old error from
  // failing a good number.
  errno = 0;
  out = std::strtol(s.c_str(), &end, 10);
  // Rejects the empty string (end == start), trailing text such as "40ms", overflow, and negatives
  // such as "-5". strtol would accept leading blanks and a sign, so " 40" still passes.
  return errno == 0 && end != s.c_str() && *end == '\0' && out >= 0;
}

// One whole line at a time, so that a reader never sees half of one.
void writeEvent(int fd, const std::string& line) {
  // Without --events the descriptor stays -1 and nothing is written.
  if (fd < 0) return;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from `done`. An interrupted call
    // is retried, while any other error is reported once and the rest of the line is dropped.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("fpsim: events");
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Applies every complete line received on the control FIFO.
void drainControl(int fd, std::string& pending, fpsim::PtyPrinter& server, int eventsFd,
                  fpsim::TcpLine* network) {
  fpsim::Printer& printer = server.printer();
  char buf[256];
  // main opens the FIFO non-blocking, so read returns -1 once it is empty and the loop ends
  // instead of waiting. A partial line stays in `pending` until a later call completes it.
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t nl;
  // Only complete lines are applied. A trailing fragment waits in `pending`.
  while ((nl = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    // A line ending in CR LF is taken like one ending in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line "show" is handled here because applyControlLine returns nothing for it. This prints
    // describe() plus the wire counts and any hold under way.
    if (line == "show") {
      std::fprintf(stderr, "%s", fpsim::describe(printer).c_str());
      const fpsim::WireCounts wire = server.wireCounts();
      std::fprintf(stderr, "wire %llu request bytes, %llu reply bytes, %llu printed lines\n",
                   static_cast<unsigned long long>(wire.requestBytes),
                   static_cast<unsigned long long>(wire.replyBytes),
                   static_cast<unsigned long long>(wire.printedLines));
      if (const auto held = server.heldAfter()) {
        std::fprintf(stderr, "held after request %llu\n", static_cast<unsigned long long>(held));
      }
      continue;
    }
    std::string netError;
    // Network lines are tried first, and only when --listen made a TcpLine. A line taken there is
    // echoed, or its error is printed, and it never reaches the printer.
    if (network != nullptr && fpsim::applyNetControlLine(*network, line, netError)) {
      std::fprintf(stderr, "fpsim: control: %s\n", netError.empty() ? line.c_str() : netError.c_str());
      continue;
    }
    // Reading the hold before and after the line lets a "release" that ended a hold under way add
    // the line "released N" to the events file.
    const std::uint64_t heldBefore = server.heldAfter();
    const std::string err = fpsim::applyControlLine(server, line);
    if (err.empty() && heldBefore != 0 && server.heldAfter() == 0) {
      writeEvent(eventsFd, "released " + std::to_string(heldBefore));
    }
    if (err.empty()) {
      // Blank lines and comment lines are taken without an echo.
      if (!line.empty()) std::fprintf(stderr, "fpsim: control: %s\n", line.c_str());
    } else {
      std::fprintf(stderr, "fpsim: control: %s\n", err.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fpsim::PrinterOptions options;
  std::string link;
  std::string control;
  std::string events;
  std::string listen;
  long lineMs = kDefaultLineMs;
  // Options are read in order, so a repeated option overrides an earlier one. Any bad option exits
  // with 2, and --help or --version exits with 0.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("fpsim %s\n", VELTAR_VERSION);
      return 0;
    } else if (arg == "--link") {
      if (!takeValue(argc, argv, i, link)) return 2;
    } else if (arg == "--listen") {
      if (!takeValue(argc, argv, i, listen)) return 2;
    } else if (arg == "--state") {
      if (!takeValue(argc, argv, i, options.stateFile)) return 2;
    } else if (arg == "--journal") {
      if (!takeValue(argc, argv, i, options.journalFile)) return 2;
    } else if (arg == "--receipts") {
      if (!takeValue(argc, argv, i, options.receiptsFile)) return 2;
    } else if (arg == "--control") {
      if (!takeValue(argc, argv, i, control)) return 2;
    } else if (arg == "--events") {
      if (!takeValue(argc, argv, i, events)) return 2;
    } else if (arg == "--pace") {
      options.pace = true;
    } else if (arg == "--line-ms" || arg == "--late-ms") {
      long ms = 0;
      if (!takeValue(argc, argv, i, value) || !toMs(value, ms)) {
        std::fprintf(stderr, "fpsim: %s needs a number of milliseconds\n", arg.c_str());
        return 2;
      }
      if (arg == "--line-ms") {
        lineMs = ms;
      } else {
        options.lateReplyDelay = std::chrono::milliseconds(ms);
      }
    } else if (arg == "--power-loss") {
      if (!takeValue(argc, argv, i, value)) return 2;
      if (value == "keep") {
        options.powerLoss = fpsim::PowerLossPolicy::KeepReceipt;
      } else if (value == "lose") {
        options.powerLoss = fpsim::PowerLossPolicy::LoseReceipt;
      } else {
        std::fprintf(stderr, "fpsim: --power-loss takes keep or lose\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "fpsim: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }
  // At least one way in is needed: the terminal link, the TCP listener, or both.
  if (link.empty() && listen.empty()) {
    std::fprintf(stderr, "fpsim: --link PATH or --listen HOST:PORT is required (see --help)\n");
    return 2;
  }
  // This is set after the loop, so --line-ms may come before or after --pace.
  options.printTimePerLine = std::chrono::milliseconds(lineMs);

  // Signals are taken through a descriptor, so the server thread never sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The signals are blocked before any thread starts, so the server and network threads inherit
  // the mask. Blocking them after start() would leave those threads able to take the signal.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (sigFd < 0) {
    std::perror("fpsim: signalfd");
    return 1;
  }

  int controlFd = -1;
  int controlKeepOpen = -1;
  if (!control.empty()) {
    struct stat st{};
    // An existing FIFO is reused. A path that exists but is not a FIFO is refused rather than
    // replaced.
    if (lstat(control.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
      std::fprintf(stderr, "fpsim: %s exists and is not a FIFO\n", control.c_str());
      return 1;
    }
    // The FIFO is made, with owner-only access, only when nothing exists at the path.
    if (lstat(control.c_str(), &st) != 0 && mkfifo(control.c_str(), 0600) != 0) {
      std::fprintf(stderr, "fpsim: cannot create the control FIFO %s: %s\n", control.c_str(), std::strerror(errno));
      return 1;
    }
    // The read end is opened first, because a non-blocking open of only the write end fails while
    // the FIFO has no reader.
    controlFd = open(control.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer of our own keeps the FIFO from signalling end-of-file between clients.
    controlKeepOpen = open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (controlFd < 0 || controlKeepOpen < 0) {
      std::fprintf(stderr, "fpsim: cannot open the control FIFO %s: %s\n", control.c_str(), std::strerror(errno));
      return 1;
    }
  }

  int eventsFd = -1;
  if (!events.empty()) {
    // The file is appended to, so the event lines of earlier runs are kept.
    eventsFd = open(events.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (eventsFd < 0) {
      std::fprintf(stderr, "fpsim: cannot open the events file %s: %s\n", events.c_str(), std::strerror(errno));
      return 1;
    }
  }

  try {
    // The server is made inside the try, so a start() failure reaches the catch and exits with 1.
    fpsim::PtyPrinter server(options, link);
    if (eventsFd >= 0) {
      // The header requires the observer to be set before start(), and it runs on the server
      // thread. Frame 12 with command 48, answered silently and now held, gives the line "12 48
      // silent held".
      server.setFrameObserver([eventsFd](const fpsim::FrameEvent& e) {
        writeEvent(eventsFd, std::to_string(e.number) + " " + std::to_string(e.command) +
                                 (e.replied ? "" : " silent") + (e.held ? " held" : ""));
      });
    }
    server.start();
    std::fprintf(stderr, "fpsim: serving %s at %s%s\n", server.terminalPath().c_str(),
                 link.empty() ? "(no link)" : link.c_str(),
                 options.pace ? " (paced at 9600 baud)" : "");
    std::unique_ptr<fpsim::TcpLine> network;
    if (!listen.empty()) {
      // The TCP line is given the terminal device rather than the link, so it works even without
      // --link.
      network = std::make_unique<fpsim::TcpLine>(server.terminalPath(), listen);
      network->start();
      std::fprintf(stderr, "fpsim: listening on %s:%u\n", network->host().c_str(),
                   static_cast<unsigned>(network->port()));
    }
    std::string pending;
    for (;;) {
      pollfd fds[2] = {{sigFd, POLLIN, 0}, {controlFd, POLLIN, 0}};
      // With no control FIFO only the signal descriptor is polled. The timeout of -1 waits until
      // one of them is ready.
      const int n = poll(fds, controlFd >= 0 ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Any event on the signal descriptor ends serving. The signal itself is never read out.
      if (fds[0].revents != 0) break;
      if (controlFd >= 0 && fds[1].revents != 0) drainControl(controlFd, pending, server, eventsFd, network.get());
    }
    // The network line is stopped before the server. The server's stop() saves the printer's state
    // and removes the link.
    if (network) network->stop();
    server.stop();
    std::fprintf(stderr, "fpsim: stopped%s\n", options.stateFile.empty() ? "" : ", state saved");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fpsim: %s\n", e.what());
    // On an error the control FIFO path is removed. The open descriptors are left for the process
    // exit to close.
    if (!control.empty()) unlink(control.c_str());
    return 1;
  }
  // On the normal path both FIFO descriptors and the events file are closed, and the FIFO path is
  // removed.
  if (eventsFd >= 0) close(eventsFd);
  if (!control.empty()) {
    close(controlFd);
    close(controlKeepOpen);
    unlink(control.c_str());
  }
  return 0;
}
