#ifndef VARNEX_CORE_VARNEXEXCEPTION_H
#define VARNEX_CORE_VARNEXEXCEPTION_H
// The library's one exception type, and the hook through which the library
// shows a short message to the user (console or main window).
#include <atomic>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>

namespace Varnex {

// Raised for a request that cannot be carried out. The constructor reports
// the message on standard output and, so that the user's work survives the
// error, saves all objects into a dated file "VarnexYYYY-MM-DD_HH-MM-SS.xml"
// in the working folder through the save-all hook (core/Hooks.h). With no
// save hook installed (a program without the whole-file save) nothing is
// written. An exception raised while such a dump is being written only
// prints its two lines; a later exception dumps again.
class VarnexException : public std::exception {
 public:
  explicit VarnexException(const std::string& message);
  const char* what() const noexcept override;

 protected:
  // Prints the message; dumps only when `dump` is true.
  VarnexException(const std::string& message, bool dump);

 private:
  std::string mMessage;
};

// A file or a value from the user that cannot be used: the message is
// printed, but no dump is written, since the program's state is sound and
// the user only needs the message. Caught as any VarnexException.
class VarnexInputError : public VarnexException {
 public:
  explicit VarnexInputError(const std::string& message);
};

// Throws VarnexInputError(message).
[[noreturn]] void ThrowVarnexInputError(const std::string& message);

// Throws VarnexException(message); out of line so that error sites stay small.
[[noreturn]] void ThrowVarnexMessage(const std::string& message);

// Writes its arguments one after the other as an ostream does (default
// format, so ints read as std::to_string gives them) and throws
// VarnexException with the text. Kept out of the callers' hot code; taken by
// value so that string literals decay and share one instantiation.
template <class... Args>
[[noreturn, gnu::cold, gnu::noinline]] void ThrowVarnexException(Args... args) {
  std::ostringstream text;
  (text << ... << args);
  ThrowVarnexMessage(text.str());
}

// Refuses a number that is not finite (NaN, infinity) where a value from a
// file, a panel or a caller enters the model, before anything changes:
// VarnexException "<where><name>: <quantity> must be a finite number, not nan".
// Values the optimiser computes are not checked.
inline void RequireFinite(float value, const char* where, const std::string& name,
                          const char* quantity) {
  if (!std::isfinite(value))
    ThrowVarnexException(where, name, ": ", quantity, " must be a finite number, not ", value);
}

// Shows one message to the user.
using InformUserFunction = void (*)(const std::string& text);

// Default: the text and an end of line on standard output.
void InformUserStdOut(const std::string& text);

// Never null. Callers write (*InformUserHook)(text) or InformUserHook(text);
// the GUI points it at its status-bar function when the main window exists.
extern std::atomic<InformUserFunction> InformUserHook;

}  // namespace Varnex

#endif
