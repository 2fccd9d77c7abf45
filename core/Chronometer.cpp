/*
 * Keeps start and last readings on both the steady and the calendar clock; the calendar difference
 * decides which pair gives the result.
 */
#include "core/Chronometer.h"

#include <chrono>

namespace Varnex {

long Chronometer::SteadyTicks() {
  using namespace std::chrono;
  return static_cast<long>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Chronometer::Restart() {
  mStartTicks = mLastTicks = SteadyTicks();
  mStartSeconds = mLastSeconds = std::time(nullptr);
}

float Chronometer::ElapsedSeconds() {
  mLastTicks = SteadyTicks();
  mLastSeconds = std::time(nullptr);
  // At 100 the ticks still count: 2500 ticks give 2.5.
  if (mLastSeconds - mStartSeconds <= 100)
    return static_cast<float>(static_cast<double>(mLastTicks - mStartTicks) * 0.001);
  return static_cast<float>(mLastSeconds - mStartSeconds);
}

}  // namespace Varnex
