// Molecule construction, structure editing (adding and removing atoms and
// restraints, the removal cascade), lookups, restraint status, scattering
// components and the cached restraint cost.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mol_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::MolCrystal;
using DrelTest::TestMolecule;

namespace {

// Builds small molecules, edits them and reads the outcome back through parameter names, restraint
// names, counts and the restraint cost. The Edited tests each start from a fresh five-atom
// molecule with nine restraints, while the others build their own on a MolCrystal. Removal has to
// keep the atom list, the typed restraint lists, the common restraint list and the parameters in
// step, so the tests check these together. The later tests turn to the clocks, which decide
// whether the component list and the cost are recomputed or served from the cache.
std::vector<std::string> ParNames(const RefinableObj& obj) {
  std::vector<std::string> names;
  for (long i = 0; i < obj.GetNbPar(); ++i) names.push_back(obj.GetParByIndex(i).GetName());
  return names;
}

// Lists bonds, then bond angles, then dihedral angles, each in the molecule's own order, so
// comparing with an expected vector checks order as well as content.
std::vector<std::string> Names(const Molecule& mol) {
  std::vector<std::string> names;
  for (const MolBond* b : mol.GetBondList()) names.push_back(b->GetName());
  for (const MolBondAngle* a : mol.GetBondAngleList()) names.push_back(a->GetName());
  for (const MolDihedralAngle* d : mol.GetDihedralAngleList()) names.push_back(d->GetName());
  return names;
}

// Returns the text of the VarnexException that f throws. A call that throws nothing gives "no
// exception", which fails the comparison with an expected message; other exception types pass
// through to the test framework.
std::string Message(const std::function<void()>& f) {
  DrelTest::CoutCapture quiet;
  try {
    f();
  } catch (const VarnexException& e) {
    return e.what();
  }
  return "no exception";
}

// A, B, C, D, E with B bonded to A, C and E, C to D, and restraints around B.
class Edited : public ::testing::Test {
 protected:
  Edited() : mol(*fx.crystal, "M") {
    mol.AddAtom(0, 0, 0, fx.c, "A");
    mol.AddAtom(1.5f, 0, 0, fx.c, "B");
    mol.AddAtom(1.5f, 1.5f, 0, fx.o, "C");
    mol.AddAtom(3, 1.5f, 0.5f, fx.h, "D");
    mol.AddAtom(2, -1, 0, nullptr, "E");
    // A restraint's name follows the order of its atoms here, so the bond added as E, B is called
    // "E-B". Of the nine restraints, six use B: three bonds, two angles and one dihedral.
    mol.AddBond(A(), B(), 1.4f, 0.01f, 0.02f, 1.f);
    mol.AddBond(C(), D(), 1.4f, 0.01f, 0.02f, 2.f);
    mol.AddBond(B(), C(), 1.4f, 0.01f, 0.02f, 1.f);
    mol.AddBond(E(), B(), 1.4f, 0.01f, 0.02f, 1.f);
    mol.AddBondAngle(A(), B(), C(), 1.9f, 0.01f, 0.05f);
    mol.AddBondAngle(B(), C(), D(), 1.9f, 0.01f, 0.05f);
    // A and C share no bond, nor do E and A in the second dihedral: angle and dihedral restraints
    // may join atoms that are not bonded.
    mol.AddBondAngle(D(), C(), A(), 1.9f, 0.01f, 0.05f);
    mol.AddDihedralAngle(A(), B(), C(), D(), 1.f, 0.01f, 0.05f);
    mol.AddDihedralAngle(E(), A(), C(), D(), 1.f, 0.01f, 0.05f);
  }
  // These accessors go by position in the atom list, not by name. Once B is removed, B() returns
  // the atom named C, so take references before editing.
  MolAtom& A() { return mol.GetAtom(0); }
  MolAtom& B() { return mol.GetAtom(1); }
  MolAtom& C() { return mol.GetAtom(2); }
  MolAtom& D() { return mol.GetAtom(3); }
  MolAtom& E() { return mol.GetAtom(4); }
  // The crystal must be declared before the molecule: members are built in this order and
  // destroyed in reverse, so the crystal outlives the molecule that refers to it.
  MolCrystal fx;
  TestMolecule mol;
};

}  // namespace

TEST(Molecule, NewMoleculeParametersSavedSetAndOption) {
  MolCrystal fx;
  TestMolecule mol(*fx.crystal, "M");
  EXPECT_EQ(mol.GetClassName(), "Molecule");
  // These eight parameters precede those of the atoms; the parameter counts in the tests below are
  // 8 plus 3 for each atom.
  EXPECT_EQ(ParNames(mol), (std::vector<std::string>{"M_x", "M_y", "M_z", "M_Occ", "MQ0", "MQ1",
                                                     "MQ2", "MQ3"}));
  EXPECT_EQ(mol.FindParamSet(mol.ConformParamSet()).second, "saved parameters for local minimization");
  // The flexibility option exists as a member with its choices, but is not among the molecule's
  // registered options.
  EXPECT_EQ(mol.GetNbOption(), 0);
  EXPECT_EQ(mol.FlexModel().GetName(), "Flexibility Model");
  EXPECT_EQ(mol.FlexModel().GetNbChoice(), 5);
  EXPECT_EQ(mol.FlexModel().GetChoiceName(4), "Torsion Angles (relaxed)");

  const RefinablePar& x = *mol.GetPar("M_x");
  EXPECT_TRUE(x.IsPeriodic());
  EXPECT_FALSE(x.IsLimited());
  EXPECT_FALSE(x.IsFixed());
  EXPECT_EQ(x.GetType(), static_cast<const RefParType*>(gRefParTypeTranslationX));
  const RefinablePar& occ = *mol.GetPar("M_Occ");
  EXPECT_TRUE(occ.IsFixed());
  EXPECT_TRUE(occ.IsLimited());
  const RefinablePar& q = *mol.GetPar("MQ2");
  EXPECT_FLOAT_EQ(q.GetGlobalOptStep(), 0.04f);
  EXPECT_EQ(q.GetType(), static_cast<const RefParType*>(gRefParTypeOrientation));
  // The orientation parameters are the quaternion itself.
  mol.GetPar("MQ0")->SetValue(0.5f);
  EXPECT_EQ(mol.GetOrientation().Q0(), 0.5f);
  // Renaming renames the molecule's own parameters.
  mol.SetName("N");
  EXPECT_EQ(ParNames(mol)[0], "N_x");
  EXPECT_EQ(ParNames(mol)[7], "NQ3");
}

TEST(Molecule, AddAtomMakesItsCoordinateParameters) {
  MolCrystal fx;
  TestMolecule mol(*fx.crystal, "M");
  mol.AddAtom(1, 2, 3, fx.c, "C1");
  ASSERT_EQ(mol.GetAtomList().size(), 1u);
  EXPECT_EQ(&mol.GetAtom(0).GetMolecule(), &mol);
  EXPECT_EQ(mol.GetAtom(0).GetOccupancy(), 1.f);
  EXPECT_EQ(mol.GetNbComponent(), 1);
  const char* names[3] = {"C1_x", "C1_y", "C1_z"};
  const RefParType* types[3] = {gRefParTypeOrthX, gRefParTypeOrthY, gRefParTypeOrthZ};
  // The addresses of the atom's own coordinates serve as lookup keys below, which shows that each
  // parameter refers to that storage and not to a copy.
  const float* values[3] = {&mol.GetAtom(0).X(), &mol.GetAtom(0).Y(), &mol.GetAtom(0).Z()};
  for (int i = 0; i < 3; ++i) {
    const RefinablePar& p = *mol.GetPar(names[i]);
    EXPECT_EQ(p.GetType(), types[i]);
    EXPECT_FLOAT_EQ(p.GetGlobalOptStep(), 0.05f);
    EXPECT_FALSE(p.IsLimited());
    EXPECT_FALSE(p.IsPeriodic());
    EXPECT_FALSE(p.IsFixed());
    EXPECT_EQ(mol.GetPar(values[i]), &p);
    EXPECT_FLOAT_EQ(p.GetValue(), static_cast<float>(i + 1));
  }
  // A coordinate parameter moves the atom and clicks the atom-position clock.
  const RefinableObjClock before = mol.PositionClock();
  mol.GetPar("C1_y")->SetValue(5.f);
  EXPECT_EQ(mol.GetAtom(0).GetY(), 5.f);
  EXPECT_TRUE(mol.PositionClock() > before);
}

TEST_F(Edited, RemovingAnAtomRemovesEveryRestraintThatUsesIt) {
  ASSERT_EQ(mol.NbRestraint(), 9u);
  // The returned iterator points to the element after the removed one, here C.
  auto next = mol.RemoveAtom(B());
  EXPECT_EQ((*next)->GetName(), "C");
  EXPECT_EQ(Names(mol), (std::vector<std::string>{"C-D", "D-C-A", "E-A-C-D"}));
  EXPECT_EQ(mol.NbRestraint(), 3u);
  EXPECT_EQ(mol.FindPar("B_x"), -1);
  EXPECT_EQ(mol.FindPar("B_y"), -1);
  EXPECT_EQ(mol.FindPar("B_z"), -1);
  // Eight parameters of the molecule plus three for each of the four atoms left, 20 in all.
  EXPECT_EQ(mol.GetNbPar(), 8 + 4 * 3);
  EXPECT_EQ(mol.GetNbComponent(), 4);
  EXPECT_EQ(mol.GetScatteringComponentList().GetNbComponent(), 4);
  // The molecule's cost is now the sum of what is left.
  float sum = 0;
  for (const MolBond* b : mol.GetBondList()) sum += b->GetLogLikelihood();
  for (const MolBondAngle* a : mol.GetBondAngleList()) sum += a->GetLogLikelihood();
  for (const MolDihedralAngle* d : mol.GetDihedralAngleList()) sum += d->GetLogLikelihood();
  // Guards the comparison that follows: with a zero sum, a molecule that had lost its restraints
  // would pass too.
  EXPECT_GT(sum, 0.f);
  EXPECT_FLOAT_EQ(mol.GetLogLikelihood(), sum);

  // Removing every atom leaves nothing.
  while (!mol.GetAtomList().empty()) mol.RemoveAtom(*mol.GetAtomList().back());
  EXPECT_TRUE(Names(mol).empty());
  EXPECT_EQ(mol.NbRestraint(), 0u);
  EXPECT_EQ(mol.GetNbPar(), 8);
  EXPECT_EQ(mol.GetScatteringComponentList().GetNbComponent(), 0);
  EXPECT_EQ(mol.GetLogLikelihood(), 0.f);
}

TEST_F(Edited, RemovingARestraintKeepsTheOthersInOrder) {
  MolBond& bc = *mol.GetBondList()[2];
  auto next = mol.RemoveBond(bc);
  EXPECT_EQ((*next)->GetName(), "E-B");
  EXPECT_EQ(bc.GetName(), "B-C");  // still valid for the caller
  auto nextAngle = mol.RemoveBondAngle(*mol.GetBondAngleList()[0]);
  EXPECT_EQ((*nextAngle)->GetName(), "B-C-D");
  auto nextDihedral = mol.RemoveDihedralAngle(*mol.GetDihedralAngleList()[1]);
  // The removed dihedral was the last one, so the result is the end iterator. end() is read after
  // the removal, since erasing invalidates an earlier one.
  EXPECT_EQ(nextDihedral, mol.GetDihedralAngleList().end());
  EXPECT_EQ(Names(mol), (std::vector<std::string>{"A-B", "C-D", "E-B", "B-C-D", "D-C-A", "A-B-C-D"}));
  EXPECT_EQ(mol.NbRestraint(), 6u);
}

TEST_F(Edited, RemovingWhatIsNotInTheMoleculeThrowsAndChangesNothing) {
  // The second molecule shares the crystal, so only membership in the molecule sets its atoms and
  // restraints apart.
  TestMolecule other(*fx.crystal, "Other");
  other.AddAtom(0, 0, 0, fx.c, "X");
  other.AddAtom(1, 0, 0, fx.c, "Y");
  other.AddAtom(1, 1, 0, fx.c, "Z");
  other.AddAtom(1, 1, 1, fx.c, "W");
  MolAtom &x = other.GetAtom(0), &y = other.GetAtom(1), &z = other.GetAtom(2), &w = other.GetAtom(3);
  other.AddBond(x, y, 1, 0.1f, 0.1f, 1);
  other.AddBondAngle(x, y, z, 1, 0.1f, 0.1f);
  other.AddDihedralAngle(x, y, z, w, 1, 0.1f, 0.1f);
  // The lambdas run only inside Message, not while the table is built. The expected texts name the
  // foreign item and the molecule that was asked to remove it, M.
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { mol.RemoveAtom(x); }, "Molecule::RemoveAtom():X is not in this Molecule:M"},
      {[&] { mol.RemoveBond(*other.GetBondList()[0]); },
       "Molecule::RemoveBond():X-Y is not in this Molecule:M"},
      {[&] { mol.RemoveBondAngle(*other.GetBondAngleList()[0]); },
       "Molecule::RemoveBondAngle():X-Y-Z is not in this Molecule:M"},
      {[&] { mol.RemoveDihedralAngle(*other.GetDihedralAngleList()[0]); },
       "Molecule::RemoveDihedralAngle():X-Y-Z-W is not in this Molecule:M"},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.call), c.message);
  // The failed calls must leave atoms, restraints and parameters at their starting counts, 8 + 5 x
  // 3 = 23 for the parameters.
  EXPECT_EQ(mol.GetAtomList().size(), 5u);
  EXPECT_EQ(Names(mol).size(), 9u);
  EXPECT_EQ(mol.NbRestraint(), 9u);
  EXPECT_EQ(mol.GetNbPar(), 8 + 5 * 3);
}

TEST_F(Edited, Lookups) {
  EXPECT_EQ(mol.FindBond(A(), B()), mol.FindBond(B(), A()));
  EXPECT_EQ((*mol.FindBond(B(), E()))->GetName(), "E-B");
  // A and C appear together in the D-C-A angle, but that does not make them a bond.
  EXPECT_EQ(mol.FindBond(A(), C()), mol.GetBondList().end());
  EXPECT_EQ(mol.FindBondAngle(A(), B(), C()), mol.FindBondAngle(C(), B(), A()));
  EXPECT_EQ((*mol.FindBondAngle(C(), B(), A()))->GetName(), "A-B-C");
  // The ends of an angle may be swapped, but the middle atom must match: A-B-C is not B-A-C.
  EXPECT_EQ(mol.FindBondAngle(B(), A(), C()), mol.GetBondAngleList().end());
  // A torsion read backwards is the same torsion; other orders are not.
  EXPECT_EQ((*mol.FindDihedralAngle(A(), B(), C(), D()))->GetName(), "A-B-C-D");
  EXPECT_EQ(mol.FindDihedralAngle(D(), C(), B(), A()), mol.FindDihedralAngle(A(), B(), C(), D()));
  EXPECT_EQ((*mol.FindDihedralAngle(D(), C(), A(), E()))->GetName(), "E-A-C-D");
  EXPECT_EQ(mol.FindDihedralAngle(B(), A(), C(), D()), mol.GetDihedralAngleList().end());
  EXPECT_EQ(mol.FindDihedralAngle(A(), B(), D(), C()), mol.GetDihedralAngleList().end());

  // Of two atoms with one name, the newer is found.
  mol.AddAtom(9, 9, 9, fx.c, "C");
  // FindAtom yields a reverse iterator over atom pointers, so two dereferences reach the atom, and
  // a failed search compares equal to rend(). Names are case sensitive.
  EXPECT_EQ(&**mol.FindAtom("C"), &mol.GetAtom(5));
  EXPECT_EQ(&mol.GetAtom("C"), &mol.GetAtom(5));
  EXPECT_EQ(mol.FindAtom("c"), mol.GetAtomList().rend());
  EXPECT_EQ(Message([&] { mol.GetAtom("Q"); }), "Molecule::GetAtom():Q is not in this Molecule:M");
}

TEST(Molecule, RestraintStatusText) {
  MolCrystal fx;
  Molecule mol(*fx.crystal, "M");
  mol.AddAtom(0, 0, 0, fx.c, "C1");
  mol.AddAtom(1.52f, 0, 0, fx.c, "C2");
  mol.AddAtom(1.52f, 1.5f, 0, fx.c, "C3");
  mol.AddAtom(1.52f, 1.5f, 1.5f, fx.c, "C4");
  // The length is 0.02 off its ideal, inside the 0.05 tolerance, so the bond costs nothing. The
  // dihedral below has zero tolerance and is a quarter turn off: (1.5708 / 0.1)^2, about 246.74.
  mol.AddBond(mol.GetAtom(0), mol.GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
  mol.AddBondAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), 1.5707964f, 0.01f, 0.05f);
  mol.AddDihedralAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), mol.GetAtom(3), 3.1415927f,
                       0.1f, 0.f);
  std::ostringstream os;
  // Fixed notation with two digits would print the ideal length as 1.50. The expected text has
  // 1.5, so RestraintStatus must write in its own format and then restore the caller's.
  os.setf(std::ios_base::fixed);
  os.precision(2);
  mol.RestraintStatus(os);
  const double cost = std::pow((3.1415927 - 1.5707964) / 0.1, 2);
  std::ostringstream costText;
  // The cost is printed with default stream formatting to match the status text digit for digit;
  // the numeric check against the formula is separate.
  costText << mol.GetDihedralAngleList()[0]->GetLogLikelihood();
  EXPECT_NEAR(std::stod(costText.str()), cost, 1e-2);
  EXPECT_EQ(os.str(),
            "Bond C1-C2IdealLength=1.5, Length=1.52, log(likelihood)=0\n"
            "Bond Angle C1-C2-C3IdealAngle=90, Angle=90, log(likelihood)=0\n"
            "Dihedral Angle C1-C2-C3-C4IdealAngle=180, Angle=90, log(likelihood)=" +
                costText.str() + "\n");
  // The caller's stream settings are given back.
  EXPECT_TRUE(os.flags() & std::ios_base::fixed);
  EXPECT_EQ(os.precision(), 2);
}

TEST(Molecule, ScatteringComponents) {
  MolCrystal fx;
  TestMolecule mol(*fx.crystal, "M");
  // The centroid is (3, 3, 0) only if the powerless D1 counts. Without it C1 would sit on the
  // centroid and its mY would be 0.5, not 0.6.
  mol.AddAtom(4, 3, 0, fx.c, "C1");
  mol.AddAtom(2, 3, 0, nullptr, "D1");
  mol.SetX(0.5f);
  mol.SetY(0.5f);
  mol.SetZ(0.5f);
  // Quarter turn about z: the atoms lie at +-1 A along x about their centroid.
  const Quaternion q = Quaternion::RotationQuaternion(1.5707964f, 0, 0, 1);
  for (int i = 0; i < 4; ++i) {
    static const char* const names[4] = {"MQ0", "MQ1", "MQ2", "MQ3"};
    const float v[4] = {q.Q0(), q.Q1(), q.Q2(), q.Q3()};
    mol.GetPar(names[i])->SetValue(v[i]);
  }
  const ScatteringComponentList& list = mol.GetScatteringComponentList();
  ASSERT_EQ(list.GetNbComponent(), 2);
  EXPECT_NEAR(list(0).mX, 0.5, 1e-6);
  EXPECT_NEAR(list(0).mY, 0.6, 1e-6);
  EXPECT_NEAR(list(1).mY, 0.4, 1e-6);
  EXPECT_NEAR(list(0).mZ, 0.5, 1e-6);
  EXPECT_EQ(list(0).mpScattPow, fx.c);
  EXPECT_EQ(list(1).mpScattPow, nullptr);  // the dummy atom counts for the centroid
  EXPECT_EQ(mol.GetComponentName(0), "C");
  EXPECT_EQ(mol.GetComponentName(1), "Dummy");

  // Unchanged inputs: the list is not rebuilt.
  const std::uint64_t stamp = mol.GetClockScattCompList().GetStamp();
  mol.GetScatteringComponentList();
  EXPECT_EQ(mol.GetClockScattCompList().GetStamp(), stamp);

  // Occupancies multiply.
  mol.GetAtom(0).SetOccupancy(0.5f);
  mol.SetOccupancy(0.5f);
  EXPECT_FLOAT_EQ(mol.GetScatteringComponentList()(0).mOccupancy, 0.25f);

  // A lattice change moves the fractional positions.
  fx.crystal->GetPar("b")->SetValue(20.f);
  EXPECT_NEAR(mol.GetScatteringComponentList()(0).mY, 0.55, 1e-6);

  // One atom sits at the molecule's position, whatever its coordinates.
  Molecule single(*fx.crystal, "S");
  single.AddAtom(7, -3, 2, fx.o, "O1");
  single.SetX(0.25f);
  EXPECT_NEAR(single.GetScatteringComponentList()(0).mX, 0.25, 1e-7);
  EXPECT_NEAR(single.GetScatteringComponentList()(0).mY, 0., 1e-7);
}

TEST(Molecule, RestraintCostIsCachedOnTheClocks) {
  MolCrystal fx;
  Molecule mol(*fx.crystal, "M");
  mol.AddAtom(0, 0, 0, fx.c, "C1");
  mol.AddAtom(1.57f, 0, 0, fx.c, "C2");
  mol.AddBond(mol.GetAtom(0), mol.GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
  // Only the excess over the tolerance counts: (1.57 - 1.5 - 0.05) / 0.01 = 2, squared 4.
  EXPECT_NEAR(mol.GetLogLikelihood(), 4.f, 1e-3);
  // A write that bypasses the parameters clicks nothing: the cached cost stays.
  mol.GetAtom(1).X() = 1.5f;
  EXPECT_NEAR(mol.GetLogLikelihood(), 4.f, 1e-3);
  // Through the parameter the clock moves and the cost is recomputed.
  mol.GetPar("C2_x")->SetValue(1.40f);
  // The bond is 0.10 too short: (0.10 - 0.05) / 0.01 = 5, squared 25.
  EXPECT_NEAR(mol.GetLogLikelihood(), 25.f, 1e-2);
  // A second bond between the same atoms is accepted. Its ideal equals the present length, so it
  // adds nothing, and removing the first bond must then drop the cost to 0 though no atom has
  // moved.
  mol.AddBond(mol.GetAtom(0), mol.GetAtom(1), 1.4f, 0.01f, 0.f, 1.f);
  EXPECT_NEAR(mol.GetLogLikelihood(), 25.f, 1e-2);
  mol.RemoveBond(*mol.GetBondList()[0]);
  EXPECT_NEAR(mol.GetLogLikelihood(), 0.f, 1e-3);
}

TEST(Molecule, DeletingAMoleculeKeepsTheScatteringPowers) {
  MolCrystal fx;
  // The registry is global and may already hold other scatterers, so the test compares with this
  // starting count.
  const int nbScatterer = gScattererRegistry.GetNb();
  {
    Molecule* mol = new Molecule(*fx.crystal, "M");
    mol->AddAtom(0, 0, 0, fx.c, "C1");
    mol->AddAtom(1.5f, 0, 0, fx.o, "O1");
    mol->AddBond(mol->GetAtom(0), mol->GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
    mol->RemoveAtom(mol->GetAtom(1));  // removed items are released with the molecule
    EXPECT_EQ(gScattererRegistry.GetNb(), nbScatterer + 1);
    // The crystal is still alive here. Its three powers must stay registered, and reading the name
    // of fx.c afterwards relies on the molecule not having deleted it.
    delete mol;
  }
  EXPECT_EQ(gScattererRegistry.GetNb(), nbScatterer);
  EXPECT_EQ(fx.crystal->GetScatteringPowerRegistry().GetNb(), 3);
  EXPECT_EQ(fx.c->GetName(), "C");
}
