// Fenske-Hall Z-matrix text: import into and export from a ZScatterer.
//
// The file: an optional title line (present when the first character is not
// a digit), the number of rows N, then N rows of whitespace-separated
// tokens: symbol; bond row and length; angle row and angle; dihedral row
// and dihedral. Rows are 1-based, angles in degrees. The first row holds the
// symbol and one integer (ignored; written as 1).
//
// The import reads and checks everything into temporaries and only then
// adds powers and rows, so a malformed file changes nothing.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "core/VarnexException.h"
#include "model/Crystal.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180;
// The title is read as one line of at most this many characters.
constexpr std::size_t kMaxTitleLength = 99;
// Far above any molecule; a larger count is a damaged file.
constexpr long kMaxRows = 1000000;
// The symbol of a row without scattering power.
const char* const kDummySymbol = "X";

struct FHRow {
  std::string symbol;
  int bond = 0, angleRow = 0, dihedRow = 0;  // 1-based as in the file, 0 when absent
  double length = 0, angle = 0, dihed = 0;   // Angstrom, degrees, as read
  // As stored: single precision, angles in radians.
  float storedLength = 0, storedAngle = 0, storedDihed = 0;
  const ScatteringPower* power = nullptr;
};

[[noreturn]] void Refuse(const std::string& why) {
  throw VarnexInputError("ZScatterer::ImportFenskeHallZMatrix(): " + why +
                        "; nothing was imported");
}

// The whole token must be the number: the end of the C text is not enough,
// since a token can hold a NUL byte.
bool ParseInt(const std::string& s, long& v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return errno == 0 && end == s.c_str() + s.size();
}

bool ParseReal(const std::string& s, double& v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return errno == 0 && end == s.c_str() + s.size() && std::isfinite(v);
}

// The value as it is stored (single precision): it must stay finite there.
float Stored(double v, int row, const char* what) {
  const float f = static_cast<float>(v);
  if (!std::isfinite(f)) {
    std::ostringstream s;
    s << "row " << row << ": the " << what << " " << v << " is beyond single precision";
    Refuse(s.str());
  }
  return f;
}

// A NUL byte has no place in a text file, and would cut a name short.
void CheckText(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) Refuse(std::string("a NUL byte in the ") + what);
}

class TokenReader {
 public:
  explicit TokenReader(std::istream& is) : mIs(is) {}
  std::string Next(int row, const char* what) {
    std::string token;
    if (!(mIs >> token)) {
      std::ostringstream s;
      s << "the input ends before the " << what << " of row " << row;
      Refuse(s.str());
    }
    CheckText(token, "file");
    return token;
  }
  int Row(int row, const char* what, int nbRows) {
    const std::string token = Next(row, what);
    long v = 0;
    if (!ParseInt(token, v) || v < 1 || v > nbRows) {
      std::ostringstream s;
      s << "row " << row << ": the " << what << " \"" << token
        << "\" is not a row number from 1 to " << nbRows;
      Refuse(s.str());
    }
    return static_cast<int>(v);
  }
  double Real(int row, const char* what) {
    const std::string token = Next(row, what);
    double v = 0;
    if (!ParseReal(token, v)) {
      std::ostringstream s;
      s << "row " << row << ": the " << what << " \"" << token << "\" is not a number";
      Refuse(s.str());
    }
    return v;
  }

 private:
  std::istream& mIs;
};
}  // namespace

void ZScatterer::ImportFenskeHallZMatrix(std::istream& is) {
  DebugEnter(5, "ZScatterer::ImportFenskeHallZMatrix():" << mName);
  if (mUseGlobalScattPow)
    Refuse("cannot add atoms to " + mName + ", which uses the global scattering power");
  // The file's row numbers are this scatterer's row indices: appended to
  // existing rows, the first rows of the file would lack their references.
  if (mNbAtom > 0)
    Refuse(mName + " already has rows; a Z-matrix file can only be read into an empty one");

  // A UTF-8 byte-order mark is no part of the text; bytes that only start
  // like one belong to a title line.
  bool partialMark = false;
  if (is.peek() == 0xEF) {
    is.get();
    partialMark = !(is.peek() == 0xBB && is.get() && is.peek() == 0xBF && is.get());
  }
  const int first = is.peek();
  if (first == std::char_traits<char>::eof() && !partialMark) Refuse("the input is empty");
  if (partialMark || !std::isdigit(static_cast<unsigned char>(first))) {
    std::cout << "ZScatterer::ImportFenskeHallZMatrix()"
              << ":getting rid of first line..." << std::endl;
    std::string title;
    std::getline(is, title);
    CheckText(title, "title line");
    if (title.size() > kMaxTitleLength) {
      std::ostringstream s;
      s << "the title line has " << title.size() << " characters, more than "
        << kMaxTitleLength;
      Refuse(s.str());
    }
  }
  TokenReader in(is);
  long nbRows = 0;
  {
    const std::string token = in.Next(0, "number of rows");
    if (!ParseInt(token, nbRows) || nbRows < 1 || nbRows > kMaxRows)
      Refuse("the number of rows \"" + token + "\" is not an integer from 1 to " +
             std::to_string(kMaxRows));
  }

  // Powers created for this file; handed to the crystal only on success.
  std::vector<std::unique_ptr<ScatteringPowerAtom>> created;
  std::map<std::string, const ScatteringPower*> createdByName;
  std::vector<FHRow> rows;
  const ObjRegistry<ScatteringPower>& powers = GetCrystal().GetScatteringPowerRegistry();
  for (int k = 1; k <= nbRows; ++k) {
    FHRow row;
    row.symbol = in.Next(k, "symbol");
    if (k == 1) {
      long ignored = 0;
      const std::string token = in.Next(k, "number after the symbol");
      if (!ParseInt(token, ignored))
        Refuse("row 1: \"" + token + "\" after the symbol is not an integer");
    } else {
      row.bond = in.Row(k, "bond row", k - 1);
      row.length = in.Real(k, "bond length");
      row.storedLength = Stored(row.length, k, "bond length");
      // Tested as stored: 1e-50 is positive, its float is 0.
      if (!(row.storedLength > 0)) {
        std::ostringstream s;
        s << "row " << k << ": the bond length " << row.length << " is not positive";
        Refuse(s.str());
      }
      if (k >= 3) {
        row.angleRow = in.Row(k, "angle row", k - 1);
        row.angle = in.Real(k, "bond angle");
        row.storedAngle = Stored(row.angle * kDegToRad, k, "bond angle");
      }
      if (k >= 4) {
        row.dihedRow = in.Row(k, "dihedral row", k - 1);
        row.dihed = in.Real(k, "dihedral angle");
        row.storedDihed = Stored(row.dihed * kDegToRad, k, "dihedral angle");
      }
      const std::string why =
          ReferenceError(k - 1, row.bond - 1, row.angleRow - 1, row.dihedRow - 1);
      if (!why.empty()) {
        std::ostringstream s;
        s << "row " << k << " (bond row " << row.bond << ", angle row " << row.angleRow
          << ", dihedral row " << row.dihedRow << "): " << why << " (counting rows from 0)";
        Refuse(s.str());
      }
    }
    if (k == 3)
      std::cout << row.symbol << " " << row.bond << " " << row.length << " " << row.angleRow
                << " " << row.angle << std::endl;
    else
      std::cout << row.symbol << " " << row.bond << " " << row.length << " " << row.angleRow
                << " " << row.angle << " " << row.dihedRow << " " << row.dihed << std::endl;

    auto pending = createdByName.find(row.symbol);
    if (pending != createdByName.end()) {
      row.power = pending->second;
    } else {
      const int i = powers.Find(row.symbol, "ScatteringPowerAtom", true);
      if (i >= 0) {
        row.power = &powers.GetObj(i);
      } else if (row.symbol == kDummySymbol) {
        row.power = nullptr;  // what the export writes for a dummy row
      } else {
        std::cout << "Scattering power" << row.symbol << "not found, creating it..."
                  << std::endl;
        // An unknown symbol throws here; the powers made so far are freed.
        created.emplace_back(new ScatteringPowerAtom(row.symbol, row.symbol, 1.0f));
        row.power = created.back().get();
        createdByName[row.symbol] = row.power;
      }
    }
    rows.push_back(row);
  }

  // Everything was read and checked: commit.
  for (auto& pow : created) GetCrystal().AddScatteringPower(pow.release());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const FHRow& r = rows[k];
    AddAtom(r.symbol + std::to_string(k + 1), r.power, r.bond > 0 ? r.bond - 1 : 0,
            r.storedLength, r.angleRow > 0 ? r.angleRow - 1 : 0, r.storedAngle,
            r.dihedRow > 0 ? r.dihedRow - 1 : 0, r.storedDihed, 1.0f);
  }
  SetLimitsRelative(gRefParTypeBondLengths, -0.03f, 0.03f);
  SetLimitsRelative(gRefParTypeBondAngles, -0.01f, 0.01f);
  SetLimitsRelative(gRefParTypeDihedralAngles, -0.01f, 0.01f);
  DebugExit(5, "ZScatterer::ImportFenskeHallZMatrix():" << mName);
}

void ZScatterer::ExportFenskeHallZMatrix(std::ostream& os) const {
  DebugEnter(5, "ZScatterer::ExportFenskeHallZMatrix():" << mName);
  if (mNbAtom == 0) {
    DebugExit(5, "ZScatterer::ExportFenskeHallZMatrix(): no rows");
    return;
  }
  constexpr double radToDeg = 180 / kPi;
  // Composed first in the caller's number format, so the stream receives
  // the text in one piece.
  std::ostringstream out;
  out.copyfmt(os);
  auto symbol = [](const ZAtom& a) -> std::string {
    return a.GetScatteringPower() != nullptr ? a.GetScatteringPower()->GetName() : kDummySymbol;
  };
  out << mNbAtom << std::endl;
  out << symbol(mZAtomRegistry.GetObj(0)) << " 1" << std::endl;
  for (int i = 1; i < mNbAtom; ++i) {
    const ZAtom& a = mZAtomRegistry.GetObj(i);
    out << symbol(a) << " " << a.GetZBondAtom() + 1 << " " << a.GetZBondLength();
    if (i >= 2) out << " " << a.GetZAngleAtom() + 1 << " " << a.GetZAngle() * radToDeg;
    if (i >= 3)
      out << " " << a.GetZDihedralAngleAtom() + 1 << " " << a.GetZDihedralAngle() * radToDeg;
    out << std::endl;
  }
  os << out.str();
  DebugExit(5, "ZScatterer::ExportFenskeHallZMatrix():" << mName);
}

}  // namespace Varnex
