#ifndef VARNEX_DIFFRACTION_POWDERDATAREADERS_H
#define VARNEX_DIFFRACTION_POWDERDATAREADERS_H
// Readers of observed powder data in the text formats users bring from
// instruments and programs. Each reads a whole stream into a PowderData
// (grid, intensities, sigmas) and nothing else, so a pattern takes the data
// only once a file has been read completely; PowderPattern's importers open
// the file and commit the result.
//
// Numbers are read with the usual stream rules (leading white space skipped,
// any white space or line break separates numbers, a number ends at the first
// character that cannot continue it), independent of the locale; fixed-width
// fields are cut out and read one by one, a blank field reading 0. A number
// beyond single precision, a NUL byte, a header line longer than its format
// allows, fewer values than the header announces, a missing end mark, a step
// that is not positive, a last angle below the first and fewer than two
// points are malformed input: the reader throws VarnexException with the
// importer's name, the source, the line and what was read.
#include <iosfwd>
#include <string>
#include <vector>

namespace Varnex {

enum class PowderDataFormat : int {
  Fullprof,             // first, step, last; free-format intensities
  PSI_DMC,              // 2 lines; first, step, last; intensities, sigmas
  ILL_D1AD2B,           // 3 lines; count; first, step; intensities, sigmas
  Xdd,                  // 1 line; first, step, last, 3 more; intensities
  SietronicsCPI,        // 1 line; first, last, step; ... "SCANDATA"; intensities
  TwoThetaObsSigma,     // skipped lines; 2theta, intensity, sigma per point
  TwoThetaObs,          // skipped lines; 2theta, intensity per point
  MultiDetectorLLBG42,  // 1 line; 11 numbers; fixed 2+6 fields to a negative mark
  Fullprof4,            // first, step, last; fixed 8-wide intensity and sigma lines
};

// Every format, in the order above.
extern const PowderDataFormat kPowderDataFormats[9];

struct PowderData {
  float twoThetaMin = 0.f;   // radians
  float twoThetaStep = 0.f;  // radians
  long nbPoint = 0;
  std::vector<float> obs;
  // Empty when the format gives no sigma (the pattern then takes sqrt|Iobs|).
  std::vector<float> sigma;

  // "Imported powder pattern: <n> points, 2theta=<first> -> <last>, step=<step>"
  // in degrees.
  std::string ImportMessage() const;
};

// The importer's name, e.g. "PowderPattern::ImportPowderPatternFullprof()".
const char* PowderDataOperation(PowderDataFormat format);
// The importer's message for a file it cannot open (the file name follows).
const char* PowderDataOpenError(PowderDataFormat format);

// Reads the whole stream in the given format. `source` names the input in
// messages (the file name). nbSkip is the number of leading lines the two
// 2theta-list formats skip (ignored by the others).
PowderData ReadPowderData(PowderDataFormat format, std::istream& is, const std::string& source,
                          int nbSkip = 0);

}  // namespace Varnex

#endif
