#ifndef VARNEX_CORE_CHRONOMETER_H
#define VARNEX_CORE_CHRONOMETER_H
// Wall-clock timer: paces the container allocation report and the optimiser's
// time-driven saves and elapsed-time line.
//
// Ticks are milliseconds of the steady clock (wall time, immune to clock
// changes); CPU time would run slow while a run waits and fast when several
// threads compute. Beyond 100 s the whole calendar-second difference is
// reported instead, as long runs are timed in seconds anyway.
#include <ctime>

namespace Varnex {

class Chronometer {
 public:
  Chronometer() { Restart(); }
  // Starts timing again from now.
  void Restart();
  // Seconds since the last Restart (or construction).
  float ElapsedSeconds();

  // Milliseconds of the steady clock, the unit of the timer's ticks.
  static long SteadyTicks();

 private:
  long mStartTicks;
  long mLastTicks;
  std::time_t mStartSeconds;
  std::time_t mLastSeconds;
};

}  // namespace Varnex

#endif
