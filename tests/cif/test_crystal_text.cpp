// The crystal's text listing and its table of shortest distances.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cif_support.h"

using namespace Varnex;
using CifTest::TestCrystal;

namespace {

std::string PrintOf(const Crystal& c) {
  std::ostringstream os;
  c.Print(os);
  return os.str();
}

// The lines after the cell description.
std::string AfterCell(const std::string& text) {
  // Without the heading the whole text is returned, so the comparison fails and shows all of it.
  size_t p = text.find("List of scattering components");
  return p == std::string::npos ? text : text.substr(p);
}

}  // namespace

TEST(CrystalText, ListingOfComponentsAndAtomsPerCell) {
  TestCrystal c(10, "P-1");
  // The third argument comes back as Biso in the listing: 1.0 here and 0.5 for oxygen.
  auto* fe = c.Power("Fe", "Fe", 1.f);
  auto* o = c.Power("O", "O", 0.5f);
  c.Add(.2f, .3f, .4f, "Fe1", fe);  // general position
  // The two factors of .5 are separate: the first is the occupancy given here, the second the
  // correction for the special position, as the atom coincides with its own inverse.
  c.Add(0, 0, 0, "O1", o, .5f);     // on the inversion centre
  c.Add(.7f, .7f, .7f, "X", nullptr);
  const std::string text = PrintOf(*c.crystal);
  // rfind with start position 0 can match only at the beginning, so this tests the prefix without
  // searching the rest.
  EXPECT_EQ(text.rfind("UnitCell : test(P-1)\n", 0), 0u) << text;
  // 2 x 1 (Fe1) + 2 x 0.5 x 0.5 (O1) + 0 (the dummy atom)
  EXPECT_EQ(AfterCell(text),
            "List of scattering components (atoms): 3\n"
            "Fe1              at :  0.2000  0.3000  0.4000 , Occup=1.0000  * 1.0000  "
            ",ScattPow:Fe              , Biso=    1.0000 \n"
            "O1               at :  0.0000  0.0000  0.0000 , Occup=0.5000  * 0.5000  "
            ",ScattPow:O               , Biso=    0.5000 \n"
            "X                at :  0.7000  0.7000  0.7000 , Occup=0.0000  * 1.0000  "
            ",ScattPow:(dummy atom)    \n"
            "\n"
            "Occupancy = occ * dyn, where:\n"
            "        - occ is the 'real' occupancy\n"
            "        - dyn is the dynamical occupancy correction, indicating  either\n"
            "          an atom on a special position, or several identical atoms \n"
            "          overlapping (dyn=0.5 -> atom on a symetry plane / 2fold axis..\n"
            "                               -> OR 2 atoms strictly overlapping)\n"
            "\n"
            " Total number of components (atoms) in one unit cell : 2.5\n"
            "\n");
}

TEST(CrystalText, OneGeneralAtomInPMinus1MakesTwoPerCell) {
  TestCrystal c(10, "P-1");
  c.Add(.2f, .3f, .4f, "C1", c.Power("C", "C", 1.f));
  const std::string text = PrintOf(*c.crystal);
  // The line breaks after the 2 belong to the search, otherwise a total such as 2.5 would match
  // too.
  EXPECT_NE(text.find(" Total number of components (atoms) in one unit cell : 2\n\n"),
            std::string::npos)
      << text;
}

TEST(CrystalText, DistanceTable) {
  // Cubic, 10 A, P-1: A-B 3.0 A directly; each atom 3.464 A from its own
  // inverse (the difference (0.2, 0.2, 0.2) of the cell, or its image).
  TestCrystal c(10, "P-1");
  auto* pow = c.Power("C", "C", 1.f);
  c.Add(.1f, .1f, .1f, "A", pow);
  // Differs from A by .3 along z, which is 3 A. The inverse of B is farther from A, at (.2, .2,
  // .5) or 5.7 A, so the direct distance is the one listed. The diagonal shows that an atom's zero
  // distance to itself is left out.
  c.Add(.1f, .1f, .4f, "B", pow);
  std::ostringstream os;
  c.crystal->PrintMinDistanceTable(0.05f, os);
  EXPECT_EQ(os.str(),
            "Table of minimal distances between all components (atoms)\n"
            "               A      B      \n"
            "A              3.464  3.000 \n"
            "B              3.000  3.464 \n");
}
