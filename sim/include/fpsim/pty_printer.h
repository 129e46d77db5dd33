// The virtual printer behind a pseudo-terminal, served on a background thread,
// so that the real link library can talk to it through a device path.
//
//   fpsim::PtyPrinter p(options, "/tmp/fp/COM1");   // link path optional
//   p.start();                                      // throws std::runtime_error
//   setenv("KORDAL_COM1", p.devicePath().c_str(), 1);
//   ... library calls ...
//   p.printer().injectReplyFault(fpsim::ReplyFault::BadChecksum);
//   p.printer().journal(); p.printer().closedReceipts();
//   p.stop();                                       // also done by the destructor
//
// For tests that must act between two frames (kill the client right after the
// printer answered frame N): setFrameObserver() hears of every frame handled,
// holdAfter(N) makes the server stop reading once frame N is answered, until
// release().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fpsim/printer.h"

namespace fpsim {

// The time one byte takes on a paced line: 9600 baud, 8N1, ten bit times.
inline constexpr std::chrono::nanoseconds kPacedByteTime{10'000'000'000LL / 9600};

// What crossed the line since the server was made, for measurements.
struct WireCounts {
  std::uint64_t requestBytes = 0;  // every byte read from the line, noise included
  std::uint64_t replyBytes = 0;    // every reply byte handed to the line
  std::uint64_t printedLines = 0;  // lines printed by the requests answered
};

// One request frame the server has finished with.
struct FrameEvent {
  std::uint64_t number = 0;  // the frame's request number (Printer::requestCount())
  std::uint8_t command = 0;
  bool replied = false;      // false: the printer stayed silent (a fault)
  bool held = false;         // the server holds after this frame (holdAfter)
  // When the frame's first bytes were read from the line, for measurements.
  std::chrono::steady_clock::time_point arrived{};
};

class PtyPrinter {
 public:
  // `linkPath`: when not empty, a symbolic link to the terminal device is made there
  // (replacing an old link) and removed by stop().
  explicit PtyPrinter(PrinterOptions options = {}, std::string linkPath = {});
  ~PtyPrinter();
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  void start();
  void stop();  // saves the printer's state
  bool running() const { return running_; }

  // The path to hand to the library: the link when one was asked for, else the device.
  const std::string& devicePath() const;
  const std::string& terminalPath() const { return slavePath_; }

  Printer& printer() { return printer_; }

  // Safe to call from any thread while serving. A byte is counted before it
  // is handed over, so whoever has read a whole reply sees it counted.
  WireCounts wireCounts() const;

  // Called on the server thread after each frame's reply has been handed to the
  // line (or its silence decided), before the next byte is read. Set it before start().
  void setFrameObserver(std::function<void(const FrameEvent&)> observer);

  // Once frame `number` is answered the server reads nothing more until
  // release(). 0 disarms a hold that has not begun. Throws std::invalid_argument
  // for a frame already answered (the hold would never begin).
  void holdAfter(std::uint64_t number);
  // Ends a hold: the input that came while holding (from a client that may be
  // gone) is discarded, with the rest of the frame being read, and serving goes
  // on. Without a hold under way it only disarms a waiting one.
  void release();
  // The frame after which the server holds now, 0 when it does not.
  std::uint64_t heldAfter() const;

 private:
  enum class Hold { None, Released, Stopped };
  void serve();
  bool holdDue(std::uint64_t number);  // starts the hold armed for this frame
  Hold waitWhileHeld();

  Printer printer_;
  std::string linkPath_;
  std::string slavePath_;
  bool linkMade_ = false;
  int master_ = -1;
  int slaveKeepAlive_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> requestBytes_{0};
  std::atomic<std::uint64_t> replyBytes_{0};
  std::atomic<std::uint64_t> printedLines_{0};
  std::function<void(const FrameEvent&)> observer_;
  mutable std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  std::uint64_t holdAfter_ = 0;  // armed: hold once this frame is answered
  std::uint64_t heldAt_ = 0;     // the hold under way (0: none)
  std::thread thread_;
};

// applyControlLine for a served printer: also takes "hold-after N" and
// "release" (the server's), and passes every other line to the printer.
std::string applyControlLine(PtyPrinter& server, const std::string& line);

}  // namespace fpsim
