// How a crystal leaves the program: its text listing, the table of shortest
// distances, the CIF description and its OpenGL drawing.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileSave.h"
#include "core/NuvStreamFormat.h"
#include "core/Trace.h"
#include "model/Atom.h"
#include "model/Crystal.h"

namespace Varnex {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.29577951308232;

// ---- CIF tokens
// A CIF (1.1) is ASCII: readers refuse a file with any other byte. Each
// character of a name beyond ASCII (a UTF-8 sequence, or a stray byte)
// becomes one '_'.
std::string AsciiForCif(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    out += '_';
    ++i;
    // A lead byte takes its continuation bytes with it.
    if (c >= 0xc0)
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
  }
  return out;
}

// CIF values are whitespace-separated tokens. A name typed by the user (an
// atom "O 1", a power "#1") would otherwise split a loop row or start a
// comment and shift every later column; such names are quoted. Ordinary
// names are written as they are.
bool IsBareCifValue(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c == 127) return false;
  const char first = s[0];
  if (first == '_' || first == '#' || first == '$' || first == '\'' || first == '"' ||
      first == ';' || first == '[' || first == ']')
    return false;
  std::string lower;
  for (int i = 0; i < 7 && i < static_cast<int>(s.size()); ++i)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  for (const char* reserved : {"data_", "loop_", "save_", "global_", "stop_"})
    if (lower.compare(0, std::strlen(reserved), reserved) == 0) return false;
  if (s == "?" || s == ".") return false;  // the CIF marks for unknown / inapplicable
  return true;
}

// Control characters (a newline would end the row) become blanks.
std::string WithoutControls(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ' || c == 127) c = ' ';
  return out;
}

// A quote character closes a CIF string only when whitespace (or the end of
// the line) follows it.
bool CanQuoteWith(const std::string& s, char quote) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == quote && (i + 1 == s.size() || s[i + 1] == ' ')) return false;
  return true;
}

// The text as one quoted CIF string: single quotes as usual, double quotes
// when the text cannot sit inside single ones, else with its blanks after
// quote characters dropped.
std::string QuoteCif(const std::string& text) {
  std::string s = WithoutControls(AsciiForCif(text));
  if (CanQuoteWith(s, '\'')) return "'" + s + "'";
  if (CanQuoteWith(s, '"')) return "\"" + s + "\"";
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && i > 0 && s[i - 1] == '\'') continue;
    t += s[i];
  }
  if (!t.empty() && t.back() == '\'') t.back() = '_';
  return "'" + t + "'";
}

// A name as one CIF value: as it is when it can stand bare, else quoted; an
// empty name is the CIF mark for unknown.
std::string CifToken(const std::string& text) {
  const std::string name = AsciiForCif(text);
  if (IsBareCifValue(name)) return name;
  std::string s = WithoutControls(name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.empty() ? std::string("?") : QuoteCif(s);
}

// One value of a loop row in a column of `width` characters: the name cut
// to the width, as a CIF value, padded with blanks.
std::string CifColumn(const std::string& text, unsigned int width) {
  const std::string name = AsciiForCif(text);
  std::string s = CifToken(name.size() > width ? name.substr(0, width) : name);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The site label of a component: its name in ASCII, cut to `width`; a
// label written already (two atoms named after their element, two long
// names that begin alike) gets "_2", "_3", ... in place of its last
// characters, so every label of the file is unique as a CIF requires.
std::string UniqueSiteLabel(const std::string& name, unsigned int width,
                            std::set<std::string>& used) {
  std::string base = CifToken(AsciiForCif(name).substr(0, width));
  std::string label = base;
  for (int n = 2; used.count(label) != 0; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    std::string cut = base;
    // A quoted label keeps its quotes: the suffix goes inside them.
    const bool quoted = cut.size() >= 2 && (cut[0] == '\'' || cut[0] == '"');
    if (quoted) cut = cut.substr(1, cut.size() - 2);
    if (cut.size() + suffix.size() > width && width > suffix.size())
      cut.resize(std::min<size_t>(cut.size(), width - suffix.size()));
    label = CifToken(cut + suffix);
  }
  used.insert(label);
  return label;
}

// ---- the project address written with the program name
std::mutex& AddressMutex() {
  static std::mutex m;
  return m;
}
std::string& AddressStore() {
  static std::string address;
  return address;
}

// Shortest distance (A) between component a and the symmetry copies of
// another component, over all lattice images: a check of the distance
// table's listing.
float DirectMinDistance(const Crystal& crystal, const ScatteringComponent& a,
                        const VeskMatrix<float>& copies) {
  float best = -1.f;
  for (long s = 0; s < copies.rows(); ++s) {
    const float d =
        crystal.MinimumImageDistance(a.mX, a.mY, a.mZ, copies(s, 0), copies(s, 1), copies(s, 2));
    if (best < 0.f || d < best) best = d;
  }
  return best < 0.f ? 0.f : best;
}

// The symmetry operations of the group, as x,y,z texts: lattice translation
// outer, Seitz matrix inner, then the same inverted through the centre (the
// order of SpaceGroup::GetAllSymmetrics).
std::vector<std::string> OperationTexts(const SgOps& ops) {
  std::vector<std::string> texts;
  const int nbInv = ops.inversionFlag == 2 ? 2 : 1;
  for (int inv = 0; inv < nbInv; ++inv)
    for (int t = 0; t < ops.nLatticeTranslations; ++t)
      for (int m = 0; m < ops.nSeitz; ++m) {
        SeitzMatrix op = ops.seitz[m];
        for (int k = 0; k < 3; ++k) {
          int tr = op.translation[k] + ops.latticeTranslations[t][k];
          if (inv == 1) tr = ops.inversionTranslation[k] - tr;
          tr %= SgOps_STBF;
          if (tr < 0) tr += SgOps_STBF;
          op.translation[k] = tr;
        }
        if (inv == 1)
          for (int& r : op.rotation) r = -r;
        char buffer[128];
        const char* text = RTMx2XYZ(&op, 1, SgOps_STBF, 0, 0, 1, ",", buffer, sizeof buffer);
        if (text != nullptr) texts.emplace_back(text);
      }
  return texts;
}

// One row of the atom-site loop (after its leading indentation); the label
// is a CIF value already.
void WriteAtomSite(std::ostream& os, const std::string& powName, const std::string& label,
                   const ScatteringComponent& comp) {
  const float uiso = static_cast<float>(comp.mpScattPow->GetBiso() / (8. * kPi * kPi));
  std::string column = label;
  if (column.size() < 10) column.append(10 - column.size(), ' ');
  os << CifColumn(powName, 8) << " " << column << " " << FormatFloat(comp.mX, 7, 4)
     << " " << FormatFloat(comp.mY, 7, 4) << " " << FormatFloat(comp.mZ, 7, 4) << " "
     << FormatFloat(uiso, 10, 4) << " " << FormatFloat(comp.mOccupancy, 6, 4) << " Uiso"
     << std::endl;
}

// Writes what `write` produces to the file, replacing it only when complete.
template <class F>
bool WriteWhole(const std::string& fileName, F write) {
  std::ostringstream text;
  write(text);
  return WriteFileReplacing(fileName, text.str());
}

}  // namespace

void Crystal::SetCIFProjectAddress(const std::string& address) {
  std::lock_guard<std::mutex> lock(AddressMutex());
  AddressStore() = address;
}

std::string Crystal::GetCIFProjectAddress() {
  std::lock_guard<std::mutex> lock(AddressMutex());
  return AddressStore();
}

// ---------------------------------------------------------------------------
// Text listing

void Crystal::Print(std::ostream& os) const {
  DebugEnter(5, "Crystal::Print():" << mName);
  UnitCell::Print(os);
  const ScatteringComponentList& list = GetScatteringComponentList();
  const long nbComp = list.GetNbComponent();
  os << "List of scattering components (atoms): " << nbComp << std::endl;

  long index = 0;
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i) {
    const Scatterer& scatt = mScattererRegistry.GetObj(i);
    const ScatteringComponentList& own = scatt.GetScatteringComponentList();
    for (long k = 0; k < own.GetNbComponent(); ++k, ++index) {
      const ScatteringComponent& c = own(k);
      // The crystal-wide list holds the same components in the same order.
      const float corr = index < nbComp ? list(index).mDynPopCorr : 1.f;
      os << FormatString(scatt.GetComponentName(static_cast<int>(k)), 16)
         << " at : " << FormatFloat(c.mX, 7, 4) << FormatFloat(c.mY, 7, 4)
         << FormatFloat(c.mZ, 7, 4) << ", Occup=" << FormatFloat(c.mOccupancy, 6, 4) << " * "
         << FormatFloat(corr, 6, 4);
      if (c.mpScattPow != nullptr)
        os << " ,ScattPow:" << FormatString(c.mpScattPow->GetName(), 16)
           << ", Biso=" << FormatFloat(c.mpScattPow->GetBiso(), 10, 4);
      else
        os << " ,ScattPow:" << FormatString("(dummy atom)", 16);
      os << std::endl;
    }
  }
  os << std::endl
     << "Occupancy = occ * dyn, where:" << std::endl
     << "        - occ is the 'real' occupancy" << std::endl
     << "        - dyn is the dynamical occupancy correction, indicating  either" << std::endl
     << "          an atom on a special position, or several identical atoms " << std::endl
     << "          overlapping (dyn=0.5 -> atom on a symetry plane / 2fold axis.." << std::endl
     << "                               -> OR 2 atoms strictly overlapping)" << std::endl
     << std::endl;

  const int nbSym = GetSpaceGroup().GetNbSymmetrics();
  double total = 0.;
  for (long i = 0; i < nbComp; ++i)
    total += static_cast<double>(list(i).mOccupancy) * nbSym * list(i).mDynPopCorr;
  // A plain number ("2"), whatever format the columns above left on the stream.
  std::ostringstream number;
  number << static_cast<float>(total);
  os << " Total number of components (atoms) in one unit cell : " << number.str() << std::endl
     << std::endl;
  DebugExit(5, "Crystal::Print():" << mName);
}

bool Crystal::PrintToFile(const std::string& fileName, float minDist) const {
  return WriteWhole(fileName, [&](std::ostream& os) {
    Print(os);
    PrintMinDistanceTable(minDist, os);
  });
}

// ---------------------------------------------------------------------------
// Distance listing

void Crystal::PrintMinDistanceTable(float minDist, std::ostream& os) const {
  DebugEnter(5, "Crystal::PrintMinDistanceTable():" << mName);
  const VeskMatrix<float> dist = MinDistanceTable(minDist);
  std::vector<std::string> names;
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i) {
    const Scatterer& scatt = mScattererRegistry.GetObj(i);
    for (int k = 0; k < scatt.GetNbComponent(); ++k) names.push_back(scatt.GetComponentName(k));
  }
  os << "Table of minimal distances between all components (atoms)" << std::endl;
  os << "               ";
  for (const std::string& n : names) os << FormatString(n, 7);
  os << std::endl;
  const long nb = std::min<long>(static_cast<long>(names.size()), dist.rows());
  for (long row = 0; row < nb; ++row) {
    os << FormatString(names[row], 14);
    for (long l = 0; l < nb; ++l) os << FormatFloat(dist(row, l), 6, 3);
    os << std::endl;
  }
  DebugExit(5, "Crystal::PrintMinDistanceTable():" << mName);
}

// ---------------------------------------------------------------------------
// CIF

bool Crystal::OutputCIF(std::ostream& os) const {
  DebugEnter(5, "Crystal::OutputCIF():" << mName);
  if (!IsCellValid()) {
    // Its matrices are those of an earlier cell: nothing written would be
    // this crystal.
    std::cout << "Crystal::OutputCIF(): " << mName
              << ": the lattice parameters admit no cell; no CIF written" << std::endl;
    return false;
  }
  // Block name: in ASCII (a CIF holds nothing else), its first 32
  // characters; blanks (and any other character a block name cannot hold)
  // become '_', each change echoed as the name so far.
  std::string block = AsciiForCif(mName);
  if (block.size() > 32) block.resize(32);
  if (block.empty()) block = "crystal";
  for (char& c : block)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) {
      c = '_';
      std::cout << block << std::endl;
    }
  os << "data_" << block << std::endl << std::endl;

  const std::string address = GetCIFProjectAddress();
  os << "_computing_structure_solution     "
     << QuoteCif(address.empty() ? std::string("Drel") : "Drel " + address)
     << std::endl
     << std::endl;

  // A loop needs at least one row to be read, so an empty one is left out.
  if (mScatteringPowerRegistry.GetNb() > 0)
    os << "loop_" << std::endl
       << "    _atom_type_symbol" << std::endl
       << "    _atom_type_description" << std::endl
       << "    _atom_type_scat_source" << std::endl;
  for (int i = 0; i < mScatteringPowerRegistry.GetNb(); ++i) {
    const ScatteringPower& pow = mScatteringPowerRegistry.GetObj(i);
    os << "    " << CifToken(pow.GetName()) << " " << CifToken(pow.GetSymbol()) << " "
       << "'International Tables for Crystallography (Vol. IV)'" << std::endl;
  }
  os << std::endl;

  // A group that matched no tabulated setting was given by its Hall symbol:
  // that is its name, and its operations are listed as well, since readers
  // would otherwise take the group as P 1.
  const SpaceGroup& spg = GetSpaceGroup();
  const SpaceGroupSetting& setting = spg.GetSpaceGroupSetting();
  const bool tabulated = setting.number > 0;
  std::string hm = setting.hermannMauguin;
  // The extension tells the origin choice or the axes, which the symbol
  // alone does not.
  if (tabulated && setting.extension != 0) hm += std::string(":") + char(setting.extension);
  const std::string hall = tabulated ? std::string(setting.hall) : spg.GetName();
  os << "_symmetry_space_group_name_H-M    " << QuoteCif(hm) << std::endl
     << "_symmetry_space_group_name_Hall   " << QuoteCif(hall) << std::endl
     << std::endl;
  if (!tabulated) {
    os << "loop_" << std::endl << "    _symmetry_equiv_pos_as_xyz" << std::endl;
    for (const std::string& op : OperationTexts(spg.GetSgOps()))
      os << "    " << QuoteCif(op) << std::endl;
    os << std::endl;
  }

  os << "_cell_length_a    " << FormatFloat(LatticePar(0), 8, 5) << std::endl
     << "_cell_length_b    " << FormatFloat(LatticePar(1), 8, 5) << std::endl
     << "_cell_length_c    " << FormatFloat(LatticePar(2), 8, 5) << std::endl
     << "_cell_angle_alpha " << FormatFloat(static_cast<float>(LatticePar(3) * kRadToDeg), 7, 3)
     << std::endl
     << "_cell_angle_beta  " << FormatFloat(static_cast<float>(LatticePar(4) * kRadToDeg), 7, 3)
     << std::endl
     << "_cell_angle_gamma " << FormatFloat(static_cast<float>(LatticePar(5) * kRadToDeg), 7, 3)
     << std::endl
     << std::endl;

  const ScatteringComponentList& list = GetScatteringComponentList();
  std::ostringstream sites;
  sites << "loop_" << std::endl
        << "    _atom_site_type_symbol" << std::endl
        << "    _atom_site_label" << std::endl
        << "    _atom_site_fract_x" << std::endl
        << "    _atom_site_fract_y" << std::endl
        << "    _atom_site_fract_z" << std::endl
        << "    _atom_site_U_iso_or_equiv" << std::endl
        << "    _atom_site_occupancy" << std::endl
        << "    _atom_site_adp_type" << std::endl;

  // An atom almost on top of an earlier one (d < 0.5 A) is the same site
  // found twice by the optimiser: it goes to a commented list. Dummy atoms
  // mark places only and never hide an atom.
  const VeskMatrix<float> dist = MinDistanceTable(-1.f);
  const long nbComp = list.GetNbComponent();
  std::ostringstream excluded;
  long index = 0;
  long nbWritten = 0;
  std::set<std::string> labels;
  for (int s = 0; s < mScattererRegistry.GetNb(); ++s) {
    const Scatterer& scatt = mScattererRegistry.GetObj(s);
    const ScatteringComponentList& own = scatt.GetScatteringComponentList();
    for (long k = 0; k < own.GetNbComponent(); ++k, ++index) {
      const ScatteringComponent& comp = own(k);
      if (comp.mpScattPow == nullptr) continue;
      bool isExcluded = false;
      VeskMatrix<float> copies;  // made only when the table reports a contact
      for (long j = 0; j < index && j < nbComp && !isExcluded; ++j) {
        if (list(j).mpScattPow == nullptr || !(dist(j, index) < .5f)) continue;
        if (copies.rows() == 0)
          copies = GetSpaceGroup().GetAllSymmetrics(comp.mX, comp.mY, comp.mZ);
        isExcluded = DirectMinDistance(*this, list(j), copies) < .5f;
      }
      std::ostream& out = isExcluded ? static_cast<std::ostream&>(excluded) : sites;
      out << (isExcluded ? "#    " : "    ");
      if (!isExcluded) ++nbWritten;
      WriteAtomSite(out, comp.mpScattPow->GetName(),
                    UniqueSiteLabel(scatt.GetComponentName(static_cast<int>(k)), 10, labels),
                    comp);
    }
  }
  if (nbWritten > 0) os << sites.str();
  os << std::endl
     << "# The following atoms have been excluded by Drel because they are" << std::endl
     << "# almost fully overlapping with another atom (d<0.5A)" << std::endl
     << excluded.str() << std::endl;

  if (mUseDynPopCorr.GetChoice() == 1) {
    os << "#  Dynamical occupancy corrections found by Varnex++:" << std::endl
       << "#  values below 1. (100%) indicate a correction," << std::endl
       << "#  which means either that the atom is on a special position," << std::endl
       << "#  or that it is overlapping with another identical atom." << std::endl;
    index = 0;
    for (int s = 0; s < mScattererRegistry.GetNb(); ++s) {
      const Scatterer& scatt = mScattererRegistry.GetObj(s);
      for (int k = 0; k < scatt.GetNbComponent(); ++k, ++index)
        if (index < nbComp)
          os << "#   " << FormatString(AsciiForCif(scatt.GetComponentName(k)), 16) << " : "
             << FormatFloat(list(index).mDynPopCorr, 6, 4) << std::endl;
    }
    os << "#" << std::endl;
  }
  DebugExit(5, "Crystal::OutputCIF():" << mName);
  return true;
}

bool Crystal::OutputCIF(const std::string& fileName) const {
  // An impossible cell leaves an existing file as it was.
  if (!IsCellValid()) return OutputCIF(std::cout);
  return WriteWhole(fileName, [&](std::ostream& os) { OutputCIF(os); });
}

// ---------------------------------------------------------------------------
// 3D drawing

void Crystal::GLInitDisplayList(bool onlyIndependentAtoms, float xMin, float xMax, float yMin,
                                float yMax, float zMin, float zMax, bool displayNames) const {
  DebugEnter(5, "Crystal::GLInitDisplayList():" << mName);
  const bool enantiomer = mDisplayEnantiomer.GetChoice() == 1;
  const float en = enantiomer ? -1.f : 1.f;
  const float xc = (xMin + xMax) / 2.f, yc = (yMin + yMax) / 2.f, zc = (zMin + zMax) / 2.f;
  float xco = xc, yco = yc, zco = zc;

  if (!displayNames) {
    // Corners in orthonormal coordinates, indexed by their fractional bits
    // (x * 4 + y * 2 + z); the cell diagonal is corner 7.
    float corner[8][3];
    for (int i = 0; i < 8; ++i) {
      corner[i][0] = static_cast<float>((i >> 2) & 1);
      corner[i][1] = static_cast<float>((i >> 1) & 1);
      corner[i][2] = static_cast<float>(i & 1);
      FractionalToOrthonormalCoords(corner[i][0], corner[i][1], corner[i][2]);
    }
    const float* diag = corner[7];

    const GLfloat white[] = {1.f, 1.f, 1.f, 1.f};
    const GLfloat black[] = {0.f, 0.f, 0.f, 0.f};
    const GLfloat grey[] = {.5f, .5f, .5f, 1.f};
    glPushMatrix();
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT, GL_EMISSION, white);
    glMaterialfv(GL_FRONT, GL_SHININESS, black);
    const float letterPos[3][3] = {
        {1.2f - xc, -yc, -zc}, {-xc, 1.2f - yc, -zc}, {-xc, -yc, 1.2f - zc}};
    const char letter[3] = {'a', 'b', 'c'};
    for (int i = 0; i < 3; ++i) {
      float x = letterPos[i][0], y = letterPos[i][1], z = letterPos[i][2];
      FractionalToOrthonormalCoords(x, y, z);
      glRasterPos3f(en * x, y, z);
      glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, letter[i]);
    }

    glMaterialfv(GL_FRONT, GL_AMBIENT, grey);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_SPECULAR, white);
    glMaterialfv(GL_FRONT, GL_EMISSION, black);
    glMaterialfv(GL_FRONT, GL_SHININESS, black);
    FractionalToOrthonormalCoords(xco, yco, zco);
    glTranslatef(-en * xco, -yco, -zco);
    // The twelve edges as pairs of corner indices (x * 4 + y * 2 + z).
    static const int edges[12][2] = {{6, 2}, {2, 3}, {3, 7}, {7, 6}, {5, 1}, {1, 0},
                                     {0, 4}, {4, 5}, {5, 7}, {1, 3}, {0, 2}, {4, 6}};
    glBegin(GL_LINES);
    for (const auto& e : edges) {
      const float* p = corner[e[0]];
      const float* q = corner[e[1]];
      glNormal3f(en * (p[0] + q[0] - diag[0]), p[1] + q[1] - diag[1], p[2] + q[2] - diag[2]);
      glVertex3f(en * p[0], p[1], p[2]);
      glVertex3f(en * q[0], q[1], q[2]);
    }
    glEnd();
    glPopMatrix();
  }

  glPushMatrix();
  if (displayNames) FractionalToOrthonormalCoords(xco, yco, zco);
  glTranslatef(-en * xco, -yco, -zco);
  for (int i = 0; i < mScattererRegistry.GetNb(); ++i)
    mScattererRegistry.GetObj(i).GLInitDisplayList(onlyIndependentAtoms, xMin, xMax, yMin, yMax,
                                                   zMin, zMax, enantiomer, displayNames);
  glPopMatrix();
  DebugExit(5, "Crystal::GLInitDisplayList():" << mName);
}

}  // namespace Varnex
