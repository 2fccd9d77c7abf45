// The "Molecule" element: layout, write -> read -> write, reading into a
// nameless molecule, the copy through the XML form, and malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/XMLVeskTag.h"
#include "mol_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using DrelTest::MolCrystal;
using DrelTest::TestMolecule;

namespace {

// Radians per degree. The restraint calls take radians while the element holds degrees, so a
// target passed as -60 * kDeg has to appear in the text as Angle="-60".
constexpr double kDeg = 3.14159265358979323846 / 180.;

// The text form doubles as the equality test of this file: two molecules count as equal when they
// write the same string, which compares name, orientation, atoms and restraints in one step.
std::string Xml(const Molecule& mol, int indent = 0) {
  std::ostringstream os;
  mol.XMLOutput(os, indent);
  return os.str();
}

// Reads the element in `text` into `mol` as a crystal's reader does.
void Read(Molecule& mol, const std::string& text) {
  std::istringstream is(text);
  // The opening tag is taken off the stream here and handed over separately. XMLInput therefore
  // gets the molecule's name from the tag and starts reading at the first child, so the text must
  // begin with the opening tag.
  XMLVeskTag tag;
  is >> tag;
  mol.XMLInput(is, tag);
}

// Every kind of child: powers, a dummy atom, all restraint kinds, a turned
// orientation (exact in float, so it survives normalisation), a freed
// occupancy.
void Fill(Molecule& mol, MolCrystal& fx) {
  // The coordinates are multiples of 1/8, so float holds them exactly and their short decimal form
  // reads back to the same value.
  mol.AddAtom(0, 0, 0, fx.c, "C1");
  mol.AddAtom(1.5f, 0, 0, fx.c, "C2");
  mol.AddAtom(1.5f, 1.25f, -0.375f, fx.o, "O1");
  mol.AddAtom(-0.5f, 0.75f, 0.125f, fx.h, "H1");
  // A null scattering power makes the atom a dummy.
  mol.AddAtom(0.75f, 0.5f, 0.25f, nullptr, "X");
  mol.GetAtom(3).SetOccupancy(0.5f);
  MolAtom &c1 = mol.GetAtom(0), &c2 = mol.GetAtom(1), &o1 = mol.GetAtom(2), &h1 = mol.GetAtom(3);
  // The atoms miss this target: C1 and C2 are 1.5 apart against 1.54 with a delta of 0.02. The
  // filled molecule thus has a cost above zero, which the comparison of costs after a read depends
  // on.
  mol.AddBond(c1, c2, 1.54f, 0.01f, 0.02f, 1.f);
  mol.AddBond(c2, o1, 1.25f, 0.02f, 0.03f, 2.f);
  mol.AddBond(c1, h1, 1.09f, 0.01f, 0.05f, 1.5f);
  mol.AddBondAngle(c1, c2, o1, static_cast<float>(120 * kDeg), static_cast<float>(0.5 * kDeg),
                   static_cast<float>(2 * kDeg));
  mol.AddBondAngle(h1, c1, c2, static_cast<float>(109.5 * kDeg), static_cast<float>(1 * kDeg),
                   static_cast<float>(3 * kDeg));
  mol.AddDihedralAngle(h1, c1, c2, o1, static_cast<float>(-60 * kDeg),
                       static_cast<float>(1 * kDeg), static_cast<float>(5 * kDeg));
  mol.SetX(0.25f);
  mol.SetY(0.125f);
  mol.SetZ(0.75f);
  // The squares add up to 4 x 0.25 = 1. The names join the molecule's name and "Q0" without an
  // underscore, unlike "_Occ" below.
  for (const char* q : {"Q0", "Q1", "Q2", "Q3"}) mol.GetPar(mol.GetName() + q)->SetValue(0.5f);
  mol.GetPar(mol.GetName() + "_Occ")->SetIsFixed(false);
  mol.GetPar(mol.GetName() + "_Occ")->SetValue(0.75f);
}

// A newline at the end of the text adds no empty entry, so the size of the result is the number of
// lines written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(MoleculeXml, LayoutOfTheElement) {
  MolCrystal fx;
  Molecule mol(*fx.crystal, "M");
  mol.AddAtom(0, 0, 0, fx.c, "C1");
  mol.AddAtom(1.5f, 0, 0, nullptr, "D");
  mol.AddBond(mol.GetAtom(0), mol.GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
  const std::vector<std::string> lines = Lines(Xml(mol, 1));
  // One opening tag, one quaternion, four parameters, two atoms, one bond and one end tag make
  // ten.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "  <Molecule Name=\"M\">");
  EXPECT_EQ(lines[1], "    <Quaternion Q0=\"1\" Q1=\"0\" Q2=\"0\" Q3=\"0\" IsUnitQuaternion=\"1\"/>");
  const char* parNames[4] = {"x", "y", "z", "Occup"};
  // Only the start of the line and its final attribute are checked; the attributes between them
  // may change without failing this test.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[2 + i].rfind("    <Par ", 0), 0u) << lines[2 + i];
    EXPECT_NE(lines[2 + i].find(std::string(" Name=\"") + parNames[i] + "\">"), std::string::npos)
        << lines[2 + i];
  }
  EXPECT_EQ(lines[6], "    <Atom Name=\"C1\" ScattPow=\"C\" x=\"0\" y=\"0\" z=\"0\" Occup=\"1\"/>");
  // A dummy atom has no ScattPow attribute at all, rather than an empty one.
  EXPECT_EQ(lines[7], "    <Atom Name=\"D\" x=\"1.5\" y=\"0\" z=\"0\" Occup=\"1\"/>");
  // Delta is written before Sigma, the reverse of the argument order of AddBond, where 0.01 is the
  // sigma and 0.05 the delta. Swapping them in the writer or the reader would show here.
  EXPECT_EQ(lines[8], "    <Bond Atom1=\"C1\" Atom2=\"D\" Length=\"1.5\" Delta=\"0.05\" Sigma=\"0.01\" "
                      "BondOrder=\"1\"/>");
  EXPECT_EQ(lines[9], "  </Molecule>");
  // Print writes the same element at indentation 0.
  DrelTest::CoutCapture out;
  mol.Print();
  EXPECT_EQ(out.str(), Xml(mol, 0));
}

TEST(MoleculeXml, WriteReadWriteGivesIdenticalText) {
  MolCrystal fx;
  Molecule original(*fx.crystal, "Mol1");
  Fill(original, fx);
  const std::string first = Xml(original);
  // The closing quote after -60 matters: the angle is kept in radians, and a rounding residue such
  // as -60.0001 would not match.
  ASSERT_NE(first.find("<DihedralAngle Atom1=\"H1\" Atom2=\"C1\" Atom3=\"C2\" Atom4=\"O1\" Angle=\"-60\""),
            std::string::npos)
      << first;

  // As a crystal's reader makes it: nameless, named by the element.
  Molecule read(*fx.crystal, "");
  Read(read, first);
  // Equal text alone would not reveal a value that the writer omits or a link to the wrong object,
  // so the checks below look at the molecule itself.
  EXPECT_EQ(Xml(read), first);
  EXPECT_EQ(read.GetName(), "Mol1");
  ASSERT_EQ(read.GetAtomList().size(), 5u);
  // The pointers are compared: the name in the element must lead to the crystal's own scattering
  // power, not to an equal one.
  EXPECT_EQ(read.GetAtom(2).GetScatteringPower(), fx.o);
  EXPECT_TRUE(read.GetAtom(4).IsDummy());
  EXPECT_EQ(read.GetAtom(3).GetOccupancy(), 0.5f);
  EXPECT_EQ(read.GetOccupancy(), 0.75f);
  EXPECT_FALSE(read.GetPar("Mol1_Occ")->IsFixed());
  EXPECT_EQ(read.GetOrientation().Q2(), 0.5f);
  // Index 1 is the second bond added, C2-O1, so restraints keep the order of the element and refer
  // to the atoms of the molecule just read.
  const MolBond& bond = *read.GetBondList()[1];
  EXPECT_EQ(&bond.GetAtom1(), &read.GetAtom(1));
  EXPECT_EQ(&bond.GetAtom2(), &read.GetAtom(2));
  EXPECT_EQ(bond.GetBondOrder(), 2.f);
  EXPECT_NEAR(read.GetDihedralAngleList()[0]->GetAngle0(), -60 * kDeg, 1e-6);
  // The restraints are registered: the costs agree.
  EXPECT_FLOAT_EQ(read.GetLogLikelihood(), original.GetLogLikelihood());
  // With a cost of zero on both sides, the comparison above would also pass if no restraint had
  // been registered.
  EXPECT_GT(read.GetLogLikelihood(), 0.f);
}

TEST(MoleculeXml, NamelessMoleculeGetsUniqueParameterNames) {
  MolCrystal fx;
  Molecule original(*fx.crystal, "Mol1");
  Fill(original, fx);
  Molecule read(*fx.crystal, "");
  EXPECT_NE(read.GetPar("_x"), nullptr);  // nameless until the element names it
  Read(read, Xml(original));
  std::set<std::string> names;
  for (long i = 0; i < read.GetNbPar(); ++i) {
    const std::string name = read.GetParByIndex(i).GetName();
    // The insertion reports false when the name is already in the set, which is how a duplicate is
    // found.
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
    // A leading underscore would mean a parameter still carrying the empty name it was created
    // with.
    EXPECT_NE(name.front(), '_') << name;
  }
  // Eight parameters belong to the molecule (three for position, one occupancy, four for
  // orientation) and three coordinates to each of the five atoms, 23 in all. The occupancy of an
  // atom is not a parameter.
  EXPECT_EQ(names.size(), 8u + 5u * 3u);
  // An orientation parameter left with its nameless form would be plain "Q3", which the underscore
  // check cannot catch, so the full name is looked up here.
  for (const char* name : {"Mol1_x", "Mol1_Occ", "Mol1Q3", "C1_x", "O1_z", "X_y"})
    EXPECT_GE(read.FindPar(name), 0) << name;
  // Lookup by name and lookup by the address of the value must reach the same parameter.
  EXPECT_EQ(read.GetPar("O1_z"), read.GetPar(&read.GetAtom(2).Z()));
  EXPECT_EQ(read.GetPar("Mol1_y"), &read.GetParByIndex(1));
}

TEST(MoleculeXml, CopyGoesThroughTheXmlForm) {
  MolCrystal fx;
  // Held on the heap so that it can be destroyed before the copy is used for the last time.
  auto original = std::make_unique<Molecule>(*fx.crystal, "Mol1");
  Fill(*original, fx);
  const std::string text = Xml(*original);
  std::unique_ptr<Molecule> copy(original->CreateCopy());
  EXPECT_EQ(copy->GetName(), "Mol1");
  EXPECT_EQ(&copy->GetCrystal(), fx.crystal.get());
  EXPECT_EQ(Xml(*copy), text);
  EXPECT_GE(copy->FindPar("Mol1_x"), 0);
  for (size_t i = 0; i < copy->GetAtomList().size(); ++i)
    EXPECT_NE(copy->GetAtomList()[i], original->GetAtomList()[i]);
  // Each restraint and both its atoms must point back to the copy; a pointer kept from the source
  // would dangle once the source is gone.
  for (const MolBond* b : copy->GetBondList()) {
    EXPECT_EQ(&b->GetMolecule(), copy.get());
    EXPECT_EQ(&b->GetAtom1().GetMolecule(), copy.get());
    EXPECT_EQ(&b->GetAtom2().GetMolecule(), copy.get());
  }
  // With the source destroyed, the copy has to write the same text from its own atoms and
  // restraints.
  original.reset();
  EXPECT_EQ(Xml(*copy), text);
}

TEST(MoleculeXml, ReaderRulesOfTheChildren) {
  MolCrystal fx;
  // Children in any order once atoms come before their restraints; a second
  // opening tag and unknown elements are dropped; a Bond without BondOrder
  // keeps 1; angles are degrees in the file.
  const std::string text =
      "<Molecule Name=\"M\">\n"
      "<Par Name=\"Occup\" Refined=\"1\">0.5</Par>\n"
      "<Unknown a=\"1\"/>\n"
      "<Atom Name=\"A\" ScattPow=\"C\" x=\"1\" y=\"0\" z=\"0\"/>\n"
      "<Atom Name=\"B\" x=\"0\" y=\"0\" z=\"0\"/>\n"
      "<Atom Name=\"C\" ScattPow=\"O\" x=\"0\" y=\"1\" z=\"0\" Extra=\"7\"/>\n"
      "<BondAngle Atom1=\"A\" Atom2=\"B\" Atom3=\"C\" Angle=\"90\" Delta=\"1\" Sigma=\"1\"/>\n"
      "<Molecule Name=\"Other\">\n"
      "<Bond Atom1=\"C\" Atom2=\"B\" Length=\"1.2\"/>\n"
      "<Par Name=\"Other\">3</Par>\n"
      "<Quaternion Q0=\"0\" Q1=\"0\" Q2=\"0\" Q3=\"2\" IsUnitQuaternion=\"1\"/>\n"
      "<Par Name=\"x\">0.3</Par>\n"
      "</Molecule>\n";
  Molecule mol(*fx.crystal, "");
  Read(mol, text);
  // The inner tag named "Other" neither renames the molecule nor opens a level, so the single end
  // tag closes the element.
  EXPECT_EQ(mol.GetName(), "M");
  EXPECT_FALSE(mol.GetPar("M_Occ")->IsFixed());
  EXPECT_FLOAT_EQ(mol.GetOccupancy(), 0.5f);
  // This parameter follows one with an unknown name and the content 3. Reading 0.3 shows that the
  // skipped parameter's content was consumed and the reader stayed in step.
  EXPECT_FLOAT_EQ(mol.GetX(), 0.3f);
  // The element gives (0, 0, 0, 2), of length 2, and normalising it leaves 1.
  EXPECT_EQ(mol.GetOrientation().Q3(), 1.f);
  ASSERT_EQ(mol.GetAtomList().size(), 3u);
  EXPECT_EQ(mol.GetAtom(0).GetOccupancy(), 1.f);
  const MolBondAngle& angle = *mol.GetBondAngleList()[0];
  EXPECT_FLOAT_EQ(angle.GetAngle0(), 1.5707964f);
  ASSERT_EQ(mol.GetBondList().size(), 1u);
  const MolBond& bond = *mol.GetBondList()[0];
  // The name follows the order of Atom1 and Atom2 in the element, not the order in which the atoms
  // were read.
  EXPECT_EQ(bond.GetName(), "C-B");
  EXPECT_FLOAT_EQ(bond.GetLength0(), 1.2f);
  EXPECT_FLOAT_EQ(bond.GetBondOrder(), 1.f);
  EXPECT_FLOAT_EQ(bond.GetSigma(), 0.01f);  // the reader's defaults where attributes are missing
  EXPECT_FLOAT_EQ(bond.GetDelta(), 0.05f);
  EXPECT_NE(Xml(mol).find("Angle=\"90\" Delta=\"1\" Sigma=\"1\""), std::string::npos) << Xml(mol);
}

TEST(MoleculeXml, MalformedElementsAreRejectedAndNothingIsLeftHalfBuilt) {
  MolCrystal fx;
  const std::string atoms =
      "<Atom Name=\"A\" ScattPow=\"C\" x=\"0\" y=\"0\" z=\"0\"/>"
      "<Atom Name=\"B\" ScattPow=\"C\" x=\"1.5\" y=\"0\" z=\"0\"/>";
  const std::string three = atoms + "<Atom Name=\"C\" x=\"1.5\" y=\"1.5\" z=\"0\"/>";
  const std::string good = three + "<Bond Atom1=\"A\" Atom2=\"B\" Length=\"1.5\"/>";
  // Each body follows an opening tag added in the loop and brings its own end tag, except where
  // the missing end is the fault. Most faults come after valid atoms, so there is something to
  // undo.
  const struct {
    std::string body;
    const char* what;
  } cases[] = {
      {atoms + "<Bond Atom1=\"A\" Atom2=\"Q\"/></Molecule>", "bond to a missing atom"},
      {three + "<BondAngle Atom1=\"A\" Atom2=\"Z\" Atom3=\"C\"/></Molecule>", "angle to a missing atom"},
      {three + "<Atom Name=\"D\"/><DihedralAngle Atom4=\"E\"/></Molecule>", "dihedral to a missing atom"},
      {"<Atom Name=\"A\" ScattPow=\"Xx\" x=\"0\"/></Molecule>", "unknown scattering power"},
      {"<Atom Name=\"A\"/><Bond Atom1=\"A\" Atom2=\"A\"/></Molecule>", "bond with one atom"},
      {atoms + "<BondAngle Atom1=\"A\" Atom2=\"B\" Atom3=\"A\"/></Molecule>", "angle with two atoms"},
      {three + "<DihedralAngle/></Molecule>", "dihedral with three atoms"},
      {"<Bond/></Molecule>", "restraint before any atom"},
      {good, "end of input before the end tag"},
      {good + "<Atom Name=\"D\" x=\"0", "truncated tag"},
      {good + "<Atom Name=\"D\" x=\"1.5abc\"/></Molecule>", "bad number"},
      {good + "<Bond Atom1=\"A\" Atom2=\"B\" Sigma=\"0\"/></Molecule>", "zero sigma"},
      {good + "<BondAngle Atom1=\"A\" Atom2=\"B\" Atom3=\"C\" Angle=\"inf\"/></Molecule>", "infinite angle"},
      {good + "<Par Name=\"x\" Refined=\"1\">abc</Par></Molecule>", "bad parameter value"},
      {good + "<Quaternion Q0=\"nan\"/></Molecule>", "bad quaternion"},
      {good + "<Atom Name=\"D\" Occup=\"1e99\"/></Molecule>", "out-of-range occupancy"},
  };
  for (const auto& c : cases) {
    // A new nameless molecule per case keeps one failure from hiding in the next.
    TestMolecule mol(*fx.crystal, "");
    DrelTest::CoutCapture quiet;
    bool threw = false;
    try {
      Read(mol, "<Molecule Name=\"Bad\">" + c.body);
    } catch (const XMLInputError&) {
      // Either exception type counts as a rejection; any other type would escape the loop and fail
      // the test.
      threw = true;
    } catch (const VarnexException&) {
      threw = true;
    }
    EXPECT_TRUE(threw) << c.what;
    // The opening tag had already supplied the name "Bad", so the empty name must be put back.
    EXPECT_EQ(mol.GetName(), "") << c.what;
    EXPECT_TRUE(mol.GetAtomList().empty()) << c.what;
    EXPECT_TRUE(mol.GetBondList().empty()) << c.what;
    EXPECT_TRUE(mol.GetBondAngleList().empty()) << c.what;
    EXPECT_TRUE(mol.GetDihedralAngleList().empty()) << c.what;
    // The registered restraints are counted apart from the lists above, since a restraint could
    // leave its list and still be registered.
    EXPECT_EQ(mol.NbRestraint(), 0u) << c.what;
    EXPECT_EQ(mol.GetNbPar(), 8) << c.what;
    EXPECT_EQ(mol.GetNbComponent(), 0) << c.what;
    EXPECT_EQ(mol.GetLogLikelihood(), 0.f) << c.what;
    // The molecule can still read a sound element.
    Read(mol, "<Molecule Name=\"Good\">" + good + "</Molecule>");
    // Exactly three atoms and one bond: anything left from the failed read would raise these
    // counts.
    EXPECT_EQ(mol.GetAtomList().size(), 3u) << c.what;
    EXPECT_EQ(mol.GetBondList().size(), 1u) << c.what;
  }
  // Neither failed nor successful reads add the molecule to the crystal; that is left to the
  // caller.
  EXPECT_EQ(fx.crystal->GetNbScatterer(), 0);
}

// A failed read leaves a molecule exactly as it was, orientation, position
// and occupancy included, though the element had changed them all before
// its fault.
TEST(MoleculeXml, FailedReadLeavesTheMoleculeAsItWas) {
  MolCrystal fx;
  // The head is valid by itself and differs from the filled molecule in name, orientation,
  // position and occupancy, and it adds an atom. Each tail then fails with all of that already
  // read.
  const std::string head =
      "<Molecule Name=\"Other\">"
      "<Quaternion Q0=\"0.1\" Q1=\"0.7\" Q2=\"0.7\" Q3=\"0\" IsUnitQuaternion=\"1\"/>"
      "<Par Refined=\"1\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"x\">0.9</Par>"
      "<Par Refined=\"1\" Limited=\"0\" Min=\"0\" Max=\"1\" Name=\"y\">0.8</Par>"
      "<Par Refined=\"0\" Limited=\"1\" Min=\"0\" Max=\"0.5\" Name=\"z\">0.1</Par>"
      "<Par Refined=\"0\" Limited=\"1\" Min=\"0\" Max=\"1\" Name=\"Occup\">0.3</Par>"
      "<Atom Name=\"N9\" ScattPow=\"C\" x=\"2\" y=\"0\" z=\"0\"/>";
  // The faults differ in kind: a name that cannot be found, a wrong end tag, a number beyond the
  // float range (1e39 against about 3.4e38) and input that stops inside a tag.
  const char* const tails[] = {
      "<Bond Atom1=\"C1\" Atom2=\"nobody\"/></Molecule>",
      "<Atom Name=\"N10\" ScattPow=\"Xx\"/></Molecule>",  // no such power: no dump either
      "<Par Name=\"x\">0.5</Molecule>",
      "<Quaternion Q0=\"1e39\"/></Molecule>",
      "<Atom Name=\"N10\"",
  };
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    TestMolecule mol(*fx.crystal, "M");
    Fill(mol, fx);
    const std::string before = Xml(mol);
    DrelTest::CoutCapture quiet;
    // Unlike the test above, this one accepts only XMLInputError, so even the unknown scattering
    // power has to surface as that type.
    EXPECT_THROW(Read(mol, head + tail), XMLInputError);
    EXPECT_EQ(Xml(mol), before);
  }
}
