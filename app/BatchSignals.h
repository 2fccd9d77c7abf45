#ifndef DREL_APP_BATCHSIGNALS_H
#define DREL_APP_BATCHSIGNALS_H
// Signals. A write that fails (a closed pipe, the file-size limit) gives
// its error instead of ending the program: SIGPIPE and SIGXFSZ are ignored
// from the start (the output of loading may already meet a closed pipe).
// In a batch run, SIGINT and SIGTERM ask the running optimisation
// to stop after its current trial, so that the best configuration is saved
// as at a normal end; a second one ends the program at once (status 2,
// the temporaries of saves in progress removed).
#include <string>

namespace Varnex {

void IgnoreWriteSignals();
void InstallBatchStopSignals();

// True, after saying so on standard error, when a SIGINT or SIGTERM came:
// the run then ends with status 2. `saved` says whether the output was
// saved.
bool ReportBatchInterrupt(const std::string& outputFile, bool saved);

}  // namespace Varnex

#endif
