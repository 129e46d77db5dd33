// How soon the real program takes a sale once the sales application has
// finished writing it: the program file veltar2000 without a display, in
// normal operation, against the virtual printer paced at 9600 baud with
// 40 ms a printed line. Two programs side by side in one run, each with its
// own directory and printer: the event-driven one, and the timer-only one
// (the same file with every inotify descriptor refused by a preloaded
// stand-in, bench/no_watch.c, so it serves its directory by Timer1 alone, as
// before the watch). Drops alternate between them, at random moments (so at
// random phases of the 2-second timer), each of three ways of writing:
//   rename    written elsewhere and renamed in;
//   write     written in place in one write;
//   lines     written in place line by line, closed between lines (10 ms apart).
// For each drop: from the completion (the rename, the last close) to the
// first byte of the first printer command, and to VANZARI.TXT gone, against
// the sale's own floor (per command the larger of the library's 20 ms wait
// and its wire and printing time, summed). At the end both programs are
// left alone for a while: wake-ups and CPU time from /proc.
//
//   pickup_bench [DROPS] [IDLE_SECONDS]   (defaults 50 and 30)
// The programs are taken from beside this one (veltar2000, libkordal.so,
// no_watch.so). SEED in the environment fixes the random moments.
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fpsim/pty_printer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr auto kLineTime = std::chrono::milliseconds(40);
constexpr double kMandatedWaitMs = 20.0;
constexpr int kLineGapMs = 10;
constexpr const char* kSaleLines[] = {"PAINE\t1\t3\tA\t\r\n", "$\tC\t3\t\r\n"};

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::runtime_error systemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct Frame {
  Steady::time_point arrived;
  int command = 0;
  double floorMs = 0;  // max(20 ms, wire + printing) of this command
};

// One program with its printer and directory.
class Bridge {
 public:
  Bridge(const std::string& name, const fs::path& bin, const fs::path& root, bool watch)
      : name_(name), dir_(root / name / "bridge"), outside_(root / name / "outside") {
    fs::create_directories(dir_);
    fs::create_directories(outside_);
    fpsim::PrinterOptions options;
    options.pace = true;
    options.printTimePerLine = kLineTime;
    printer_ = std::make_unique<fpsim::PtyPrinter>(options);
    printer_->setFrameObserver([this](const fpsim::FrameEvent& e) { observe(e); });
    printer_->start();
    printer_->printer().modify([](fpsim::PrinterState& st) {
      st.identity = {"MAGAZIN TEST SRL", "STR. LUNGA 1", "RO123", "AB"};
      st.vatRates = {fpsim::VatRate{21, 0}, {11, 0}, {0, 0}, {0, 0}};
    });
    fs::copy_file(bin / "veltar2000", dir_ / "veltar2000");
    fs::copy_file(bin / "libkordal.so", dir_ / "libkordal.so");
    writeFile(dir_ / "Conf.ini",
              "[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\n"
              "Titlu=VELTAR\r\n");
    writeFile(dir_ / "TVA.TXT", "21\t11\t0\t0\t\r\n");

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("KORDAL_COM", 0) == 0 ||
          v.rfind("LD_PRELOAD=", 0) == 0) {
        continue;
      }
      env.push_back(v);
    }
    env.push_back("KORDAL_COM1=" + printer_->devicePath());
    if (!watch) env.push_back("LD_PRELOAD=" + (bin / "no_watch.so").string());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = (dir_ / "veltar2000").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errors = (root / name / "program.err").string();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      throw systemFailure("posix_spawn " + program);
    }
    posix_spawn_file_actions_destroy(&actions);

    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, dir_.c_str(), IN_DELETE) < 0) {
      throw systemFailure("inotify " + dir_.string());
    }
    // The trading checks send three commands, then run the first tick.
    const auto deadline = Steady::now() + std::chrono::seconds(30);
    while (frameCount() < 3) {
      if (Steady::now() > deadline) throw std::runtime_error(name + ": the program did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  ~Bridge() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (watch_ >= 0) close(watch_);
    printer_->stop();
  }

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

  struct Drop {
    double firstCommandMs = -1;
    double doneMs = -1;
    double floorMs = 0;
  };

  // Writes the sale one way, waits until it is gone.
  Drop drop(const std::string& way) {
    const fs::path target = dir_ / "VANZARI.TXT";
    Steady::time_point completed;
    if (way == "rename") {
      const fs::path temporary = outside_ / "VANZARI.TMP";
      writeFile(temporary, std::string(kSaleLines[0]) + kSaleLines[1]);
      if (std::rename(temporary.c_str(), target.c_str()) != 0) throw systemFailure("rename");
      completed = Steady::now();
    } else {
      bool first = true;
      const std::vector<std::string> pieces =
          way == "write" ? std::vector<std::string>{std::string(kSaleLines[0]) + kSaleLines[1]}
                         : std::vector<std::string>{kSaleLines[0], kSaleLines[1]};
      for (const std::string& piece : pieces) {
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(kLineGapMs));
        first = false;
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw systemFailure("open");
        if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
          throw systemFailure("write");
        }
        close(fd);
      }
      completed = Steady::now();
    }
    const Steady::time_point gone = waitGone(completed + std::chrono::seconds(60));
    Drop d;
    d.doneMs = ms(gone - completed);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Frame& f : frames_) {
      if (f.arrived < completed || f.arrived > gone) continue;
      if (d.firstCommandMs < 0) d.firstCommandMs = ms(f.arrived - completed);
      d.floorMs += f.floorMs;
    }
    return d;
  }

  // Voluntary and involuntary context switches, and CPU ticks, of the program.
  std::pair<long, long> wakeUpsAndCpuTicks() const {
    long switches = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task")) {
      std::ifstream status(task.path() / "status");
      std::string key;
      long value = 0;
      while (status >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
          status >> value;
          switches += value;
        }
      }
    }
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    return {switches, std::stol(f.at(11)) + std::stol(f.at(12))};
  }

 private:
  std::size_t frameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }

  void observe(const fpsim::FrameEvent& e) {
    const fpsim::WireCounts now = printer_->wireCounts();
    const double byteMs = ms(fpsim::kPacedByteTime);
    const double busy =
        static_cast<double>(now.requestBytes - last_.requestBytes + now.replyBytes -
                            last_.replyBytes) * byteMs +
        static_cast<double>(now.printedLines - last_.printedLines) * ms(kLineTime);
    last_ = now;
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({e.arrived, e.command, std::max(kMandatedWaitMs, busy)});
  }

  Steady::time_point waitGone(Steady::time_point deadline) {
    for (;;) {
      alignas(inotify_event) char buffer[4096];
      for (;;) {
        const ssize_t got = read(watch_, buffer, sizeof buffer);
        if (got <= 0) break;
        const Steady::time_point at = Steady::now();
        for (ssize_t i = 0; i < got;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer + i);
          if (ev->len > 0 && std::strcmp(ev->name, "VANZARI.TXT") == 0) return at;
          i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
      if (left.count() <= 0) throw std::runtime_error(name_ + ": the sale was not taken");
      pollfd p{watch_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  std::string name_;
  fs::path dir_;
  fs::path outside_;
  std::unique_ptr<fpsim::PtyPrinter> printer_;
  pid_t pid_ = -1;
  int watch_ = -1;
  std::mutex mutex_;
  std::vector<Frame> frames_;
  fpsim::WireCounts last_{};
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int drops = argc > 1 ? std::atoi(argv[1]) : 50;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const char* seedText = std::getenv("SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText))
                                            : std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> phase(0, 1999);

  std::string pattern = (fs::temp_directory_path() / "veltar-pickup-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  int status = 0;
  try {
    Bridge timerOnly("timer-only", bin, root, false);
    Bridge events("event-driven", bin, root, true);
    const std::vector<std::string> ways = {"rename", "write", "lines"};
    std::map<std::string, std::map<std::string, std::vector<Bridge::Drop>>> results;
    std::printf("pickup_bench: %d drops a way and a program, seed %u, load %s", drops, seed,
                [] {
                  std::ifstream l("/proc/loadavg");
                  std::string a, b, c;
                  l >> a >> b >> c;
                  static std::string s;
                  s = a + " " + b + " " + c + "\n";
                  return s.c_str();
                }());
    for (int d = 0; d < drops; ++d) {
      for (const std::string& way : ways) {
        for (Bridge* b : {&timerOnly, &events}) {
          std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
          results[b->name()][way].push_back(b->drop(way));
        }
      }
      std::fprintf(stderr, "\r%d/%d", d + 1, drops);
    }
    std::fprintf(stderr, "\n");

    std::printf("%-13s %-7s %27s %27s %23s\n", "program", "way", "first command ms",
                "VANZARI.TXT gone ms", "gone / sale's floor");
    std::printf("%-13s %-7s %9s %8s %8s %9s %8s %8s %7s %7s %7s\n", "", "", "p50", "p99", "max",
                "p50", "p99", "max", "p50", "p99", "max");
    for (const std::string& way : ways) {
      for (Bridge* b : {&timerOnly, &events}) {
        std::vector<double> first, done, ratio, floor;
        for (const Bridge::Drop& d : results[b->name()][way]) {
          first.push_back(d.firstCommandMs);
          done.push_back(d.doneMs);
          ratio.push_back(d.doneMs / d.floorMs);
          floor.push_back(d.floorMs);
        }
        std::printf("%-13s %-7s %9.1f %8.1f %8.1f %9.1f %8.1f %8.1f %7.3f %7.3f %7.3f   floor %.1f\n",
                    b->name().c_str(), way.c_str(), percentile(first, 0.5),
                    percentile(first, 0.99), percentile(first, 1), percentile(done, 0.5),
                    percentile(done, 0.99), percentile(done, 1), percentile(ratio, 0.5),
                    percentile(ratio, 0.99), percentile(ratio, 1), percentile(floor, 0.5));
      }
    }

    std::printf("idle, %d s, both programs at once:\n", idleSeconds);
    const auto before1 = timerOnly.wakeUpsAndCpuTicks();
    const auto before2 = events.wakeUpsAndCpuTicks();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const auto after1 = timerOnly.wakeUpsAndCpuTicks();
    const auto after2 = events.wakeUpsAndCpuTicks();
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [name, b, a] : {std::tuple{"timer-only", before1, after1},
                                     std::tuple{"event-driven", before2, after2}}) {
      std::printf("  %-13s %.2f wake-ups a second, CPU %.3f %%\n", name,
                  static_cast<double>(a.first - b.first) / idleSeconds,
                  100.0 * static_cast<double>(a.second - b.second) / hz / idleSeconds);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pickup_bench: %s\n", failure.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
