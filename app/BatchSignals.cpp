/*
 * Turns stop signals into one flag that outlives the handler: the first signal is recorded there
 * and passed on to the optimisers, and the report reads it once the run has saved. A second signal
 * finds the flag set and ends the process inside the handler.
 */
#include "app/BatchSignals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "core/FileSave.h"
#include "optim/GlobalOptimObj.h"

namespace Varnex {

namespace {

volatile std::sig_atomic_t sStopSignal = 0;

// Only async-signal-safe work here: the flag, the optimisers' stop flag,
// and for a second signal the removal of temporaries and the end.
void OnStopSignal(int signal) {
  if (sStopSignal != 0) {
    RemoveTemporariesInProgress();
    const char text[] = "\nDrel: interrupted again, ending at once\n";
    (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
    // Skips exit handlers and static destructors, which must not run inside a signal handler.
    _exit(2);
  }
  sStopSignal = signal;
  StopAllOptimizations();
}

}  // namespace

void IgnoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void InstallBatchStopSignals() {
  struct sigaction stop {};
  stop.sa_handler = &OnStopSignal;
  sigemptyset(&stop.sa_mask);
  // Each signal blocks the other while the handler runs, so a SIGTERM during a SIGINT cannot fall
  // between testing and setting the flag.
  sigaddset(&stop.sa_mask, SIGINT);
  sigaddset(&stop.sa_mask, SIGTERM);
  // Restartable system calls resume after the handler instead of failing with EINTR.
  stop.sa_flags = SA_RESTART;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
}

bool ReportBatchInterrupt(const std::string& outputFile, bool saved) {
  const int signal = sStopSignal;
  if (signal == 0) return false;
  std::cerr << "Drel: interrupted by " << (signal == SIGINT ? "SIGINT" : "SIGTERM");
  if (saved) std::cerr << "; the best configuration found was saved to \"" << outputFile << "\"";
  std::cerr << std::endl;
  return true;
}

}  // namespace Varnex
