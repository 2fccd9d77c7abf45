#include "core/VarnexException.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "core/FileSave.h"
#include "core/Hooks.h"

namespace Varnex {

namespace {

// Set while a constructor writes a dump: an exception raised by the save
// itself must not start a second dump.
std::atomic<bool> sDumpInProgress{false};

std::string DumpFileStem() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[41];
  const std::size_t n = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &utc);
  return "Varnex" + std::string(stamp, n);
}

}  // namespace

VarnexException::VarnexException(const std::string& message) : VarnexException(message, true) {}

VarnexInputError::VarnexInputError(const std::string& message) : VarnexException(message, false) {}

VarnexException::VarnexException(const std::string& message, bool dump) : mMessage(message) {
  std::cout << "Halvex ++ exception thrown!!" << std::endl;
  std::cout << "  Message: " << message << std::endl;
  if (!dump) return;

  const SaveAllObjectsFunction save = GetSaveAllObjectsHook();
  if (save == nullptr) return;  // nothing in this program can save its objects
  bool expected = false;
  if (!sDumpInProgress.compare_exchange_strong(expected, true)) return;

  // The dump's file is made new, its name taken exclusively: errors in the
  // same second, in this process or in others working in the same folder,
  // never overwrite each other's dump. Should no file be made, the save
  // itself says why.
  const std::string stem = DumpFileStem();
  std::string fileName = CreateNewFile(stem, ".xml");
  const bool made = !fileName.empty();
  if (!made) fileName = stem + ".xml";
  std::cout << "Attempting to save Varnex++ environment to file:" << fileName << std::endl;
  bool saved = false;
  try {
    saved = save(fileName);
  } catch (...) {
    saved = false;
  }
  // No empty file is left in place of a dump.
  if (!saved && made) std::remove(fileName.c_str());
  if (!saved) std::cout << "Sorry, failed to save Varnex++ environment" << std::endl;
  sDumpInProgress.store(false);
}

void ThrowVarnexMessage(const std::string& message) { throw VarnexException(message); }

void ThrowVarnexInputError(const std::string& message) { throw VarnexInputError(message); }

const char* VarnexException::what() const noexcept { return mMessage.c_str(); }

void InformUserStdOut(const std::string& text) { std::cout << text << std::endl; }

std::atomic<InformUserFunction> InformUserHook{&InformUserStdOut};

std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (int code) {
    return "an internal error (code " + std::to_string(code) + ")";
  } catch (...) {
    return "an unknown error";
  }
}

}  // namespace Varnex
