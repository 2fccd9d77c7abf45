#ifndef VARNEX_DIFFRACTION_POWDERDATAREADERS_H
#define VARNEX_DIFFRACTION_POWDERDATAREADERS_H
// Readers of observed powder data in the text formats users bring from
// instruments and programs. Each reads a whole stream into a PowderData
// (grid, intensities, sigmas) and nothing else, so a pattern takes the data
// only once a file has been read completely; PowderPattern's importers open
// the file and commit the result.
//
// The formats with a header grid read numbers with the usual stream rules
// (leading white space skipped, any white space or line break separates
// numbers, a number ends at the first character that cannot continue it),
// independent of the locale; fixed-width fields are cut out and read one by
// one, a blank field reading 0. The 2theta lists are read as rows, one a line
// (see ReadTextRows), and their angles must lie on an even grid. A number
// beyond single precision, a NUL byte, a header line longer than its format
// allows, fewer values than the header announces, a missing end mark, a step
// that is not positive, a last angle below the first and fewer than two
// points are malformed input: the reader throws VarnexInputError with the
// importer's name, the source, the line and what was read. A UTF-8
// byte-order mark at the start is skipped.
#include <climits>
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
  // What the reader passed over, for the message: ", 1 header line
  // skipped, ..." (empty when nothing was).
  std::string notes;

  // "Imported powder pattern: <n> points, 2theta=<first> -> <last>, step=<step>"
  // in degrees, then the notes.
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
// The same on the text of a whole file.
PowderData ReadPowderDataText(PowderDataFormat format, std::string text, const std::string& source,
                              int nbSkip = 0);

// Rows of numbers, one a line, as the column files are read (the 2theta
// lists, the background file, the reflection lists):
// - a line beginning with '#' or '!' is a comment wherever it stands, and
//   blank lines are skipped;
// - before the first row, a line that is not one (text, or fewer numbers
//   than a row needs, such as a wavelength line) is a header line: skipped
//   and counted;
// - a row may hold more columns than are read: they are ignored;
// - after the rows, a line of text ends them; a row after it, a row with too
//   few numbers or a value that is not finite is malformed input
//   (VarnexInputError "<operation> : <source>, line <n>: ...").
// Lines 1..nbSkip are skipped unread first; at most maxRow rows are read.
struct TextRows {
  int nbColumn = 0;
  std::vector<float> values;  // nbColumn per row
  std::vector<long> lines;    // the line of each row, from 1
  long nbHeaderLine = 0;
  int nbColumnFound = 0;  // the most columns a row held

  long NbRow() const { return static_cast<long>(lines.size()); }
  float operator()(long row, int column) const {
    return values[static_cast<std::size_t>(row * nbColumn + column)];
  }
  // ", 1 header line skipped, the columns after the 2nd ignored": what the
  // import message adds (empty when nothing was passed over).
  std::string Notes() const;
};

TextRows ReadTextRows(const std::string& text, int nbColumn, const char* columns, const std::string& operation,
                      const std::string& source, long nbSkip = 0, long maxRow = LONG_MAX);

// Throws VarnexInputError "<operation> : <source>, line <line>: <what>;
// nothing was imported".
[[noreturn]] void RefuseDataLine(const std::string& operation, const std::string& source, long line,
                                 const std::string& what);

}  // namespace Varnex

#endif
