#ifndef VARNEX_CORE_TRACE_H
#define VARNEX_CORE_TRACE_H
// Debug trace: every module writes its progress to standard output, filtered
// by a level (0 is the most verbose) and indented by entry/exit nesting.
//
//   DebugMessage(level, text)  progress line
//   DebugEnter(level, text)    start of a routine (indent grows after the line)
//   DebugExit(level, text)     before each return of a traced routine
//
// `text` is anything that can be streamed, e.g. "Crystal::Init()" << name.
// A statement whose level is filtered out costs one comparison; its text is
// not built.
//
// A thread may silence its own trace for a stretch of work (TraceSilencer),
// whatever the levels: other threads and the user's level are untouched.
// The silence is tested only after the level let a line through, so the
// filtered-out path costs what it did.
#include <atomic>
#include <iostream>

namespace Varnex {

// The level chosen by the user (command line, debug menu).
extern std::atomic<int> gDebugLevel;
// The threshold every trace statement compares with; a routine may change it
// for a stretch of work and restore it from gDebugLevel.
extern std::atomic<int> gDebugLevelActive;
// Nesting depth of entry/exit pairs; shared by all threads, so lines of
// different threads may interleave and indentation reflects both.
extern std::atomic<unsigned int> gDebugIndent;

// Copies gDebugLevel into gDebugLevelActive (done once at start-up).
void InitDebugLevels();

namespace detail {
// True while the calling thread's trace is silenced.
inline thread_local bool tTraceSilenced = false;
void DebugWriteIndent(std::ostream& os, unsigned int depth);
void DebugIndentIncrease();
unsigned int DebugIndentDecrease();  // returns the new depth; never below 0
}  // namespace detail

// True when a trace line of this level would be written by this thread.
inline bool DebugLevelOn(int level) {
  return gDebugLevelActive.load(std::memory_order_relaxed) <= level && !detail::tTraceSilenced;
}

// Silences the calling thread's trace while it lives, then restores what
// was (so silencers nest).
class TraceSilencer {
 public:
  TraceSilencer() : mWasSilenced(detail::tTraceSilenced) { detail::tTraceSilenced = true; }
  ~TraceSilencer() { detail::tTraceSilenced = mWasSilenced; }
  TraceSilencer(const TraceSilencer&) = delete;
  TraceSilencer& operator=(const TraceSilencer&) = delete;

 private:
  bool mWasSilenced;
};

}  // namespace Varnex

#define DebugMessage(level, text)                                                  \
  do {                                                                             \
    if (::Varnex::gDebugLevelActive.load(std::memory_order_relaxed) <= (level) &&  \
        !::Varnex::detail::tTraceSilenced) {                                      \
      ::Varnex::detail::DebugWriteIndent(std::cout, ::Varnex::gDebugIndent);       \
      std::cout << "%DEBUG:" << (level) << "  " << text << " (at " << __FILE__    \
                << "," << __LINE__ << ")" << std::endl;                            \
    }                                                                              \
  } while (0)

#define DebugEnter(level, text)                                                    \
  do {                                                                             \
    if (::Varnex::gDebugLevelActive.load(std::memory_order_relaxed) <= (level) &&  \
        !::Varnex::detail::tTraceSilenced) {                                      \
      ::Varnex::detail::DebugWriteIndent(std::cout, ::Varnex::gDebugIndent);       \
      std::cout << "%DEBUG:" << (level) << " <" << text << " (at " << __FILE__    \
                << "," << __LINE__ << ")" << std::endl;                            \
      ::Varnex::detail::DebugIndentIncrease();                                     \
    }                                                                              \
  } while (0)

#define DebugExit(level, text)                                                     \
  do {                                                                             \
    if (::Varnex::gDebugLevelActive.load(std::memory_order_relaxed) <= (level) &&  \
        !::Varnex::detail::tTraceSilenced) {                                      \
      ::Varnex::detail::DebugWriteIndent(std::cout,                                \
                                         ::Varnex::detail::DebugIndentDecrease()); \
      std::cout << "%DEBUG:" << (level) << " \\" << text << "> (at " << __FILE__  \
                << "," << __LINE__ << ")" << std::endl;                            \
    }                                                                              \
  } while (0)

#endif
