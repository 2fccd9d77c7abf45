// Element rules of the crystal, its powers, atoms and Z-matrices that the
// whole-file tests do not reach: what a reader keeps by default, how names
// resolve, and that a failed read leaves the object as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/XMLVeskTag.h"
#include "io_support.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ZScatterer.h"

using namespace Varnex;
using namespace DrelTest;

namespace {

template <class T>
std::string Xml(const T& obj) {
  std::ostringstream os;
  obj.XMLOutput(os, 0);
  return os.str();
}

template <class T>
void Read(T& obj, const std::string& text) {
  std::istringstream is(text);
  XMLVeskTag tag(is);
  obj.XMLInput(is, tag);
}

class ModelXmlTest : public IoTest {};

TEST_F(ModelXmlTest, CrystalElementWithoutChildrenHasThePlaceholderCell) {
  Crystal c;
  Read(c, "<Crystal Name=\"E\" SpaceGroup=\"P m m m\"></Crystal>");
  EXPECT_EQ(c.GetName(), "E");
  EXPECT_EQ(c.GetSpaceGroup().GetName(), "P m m m");
  EXPECT_FLOAT_EQ(c.LatticePar(0), 1.f);
  EXPECT_FLOAT_EQ(c.LatticePar(2), 3.f);
  EXPECT_FLOAT_EQ(c.LatticePar(5), static_cast<float>(M_PI / 2));
  // Without "SpaceGroup" the cell and group of the crystal stay.
  Crystal d;
  Read(d, "<Crystal Name=\"F\"><Par Name=\"a\">7</Par></Crystal>");
  EXPECT_EQ(d.GetSpaceGroup().GetName(), "P1");
  EXPECT_FLOAT_EQ(d.LatticePar(0), 7.f);
  EXPECT_FLOAT_EQ(d.LatticePar(1), 11.f);
}

TEST_F(ModelXmlTest, AntiBumpMergeFlagFollowsTheAttribute) {
  Crystal c;
  Read(c, R"(<Crystal Name="B">
    <ScatteringPowerAtom Name="O" Symbol="O"/>
    <ScatteringPowerAtom Name="N" Symbol="N"/>
    <AntiBumpDistance ScattPow1="O" ScattPow2="O" AllowMerge="0">2</AntiBumpDistance>
    <AntiBumpDistance ScattPow1="O" ScattPow2="O">2</AntiBumpDistance>
    <AntiBumpDistance ScattPow1="O" ScattPow2="N">3</AntiBumpDistance>
    <AntiBumpDistance ScattPow1="O" ScattPow2="N" AllowMerge="1">3.5</AntiBumpDistance>
  </Crystal>)");
  const Crystal::BumpMergeList& list = c.GetBumpMergeParList();
  ASSERT_EQ(list.size(), 4u);
  const bool merge[4] = {false, true, false, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].second.mCanOverlap, merge[i]) << i;
  EXPECT_FLOAT_EQ(list[3].second.mDist2, 12.25f);
  EXPECT_NE(Xml(c).find("<AntiBumpDistance ScattPow1=\"O\" ScattPow2=\"N\" AllowMerge=\"1\">3.5</AntiBumpDistance>"),
            std::string::npos);
}

// A failed crystal element keeps the crystal's own scatterers and powers
// (the same objects) and its cell, group and anti-bump list.
TEST_F(ModelXmlTest, FailedCrystalReadLeavesTheCrystalAsItWas) {
  Crystal c(8, 9, 10, "P m m m");
  c.SetName("Kept");
  ScatteringPowerAtom* o = new ScatteringPowerAtom("O", "O", 1.f);
  c.AddScatteringPower(o);
  Atom* a = new Atom(0.1f, 0.2f, 0.3f, "O1", o);
  c.AddScatterer(a);
  c.SetBumpMergeDistance(*o, *o, 2.f);
  const std::string before = Xml(c);
  const char* const bad[] = {
      R"(<Crystal Name="New" SpaceGroup="P 1 21/c 1"><Par Name="a">5</Par>
         <ScatteringPowerAtom Name="N" Symbol="N"/><Atom Name="N1" ScattPow="N"/>
         <Atom Name="N2" ScattPow="Q"/></Crystal>)",
      R"(<Crystal Name="New" SpaceGroup="P 1 21/c 1"><ScatteringPowerAtom Name="N" Symbol="N"/>)",
      R"(<Crystal Name="New"><Option Name="Display Enantiomer" Choice="1"/><Option Name="Nope"/></Crystal>)",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Read(c, text), XMLInputError);
    EXPECT_EQ(Xml(c), before);
    ASSERT_EQ(c.GetNbScatterer(), 1);
    EXPECT_EQ(&c.GetScatt(0), a);
    EXPECT_EQ(&c.GetScatteringPowerRegistry().GetObj(0), o);
  }
  // A good element replaces the content.
  Read(c, "<Crystal Name=\"New\"><ScatteringPowerAtom Name=\"N\" Symbol=\"N\"/></Crystal>");
  EXPECT_EQ(c.GetNbScatterer(), 0);
  EXPECT_EQ(c.GetScatteringPowerRegistry().GetNb(), 1);
  EXPECT_TRUE(c.GetBumpMergeParList().empty());
}

TEST_F(ModelXmlTest, AtomicPowerKeepsTableValuesWithoutChildren) {
  ScatteringPowerAtom p;
  Read(p, "<ScatteringPowerAtom Name=\"Fe2\" Symbol=\"Fe\"></ScatteringPowerAtom>");
  ScatteringPowerAtom table("Fe", "Fe", 1.f);
  EXPECT_EQ(p.GetName(), "Fe2");
  EXPECT_EQ(p.GetAtomicNumber(), 26);
  EXPECT_FLOAT_EQ(p.GetBiso(), 1.f);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p.GetColourRGB()[i], table.GetColourRGB()[i]);
  // A failed read changes nothing (the symbol and colour included).
  const std::string before = Xml(p);
  EXPECT_THROW(Read(p, "<ScatteringPowerAtom Name=\"X\" Symbol=\"O\"><Par Name=\"Biso\">3</Par>"
                       "<RGBColour>2 0 0</RGBColour></ScatteringPowerAtom>"),
               XMLInputError);
  EXPECT_EQ(Xml(p), before);
  EXPECT_EQ(p.GetAtomicNumber(), 26);
}

TEST_F(ModelXmlTest, AtomWithoutPowerIsADummyAndAFailedReadKeepsTheAtom) {
  Crystal c;
  ScatteringPowerAtom* o = new ScatteringPowerAtom("O", "O", 1.f);
  c.AddScatteringPower(o);
  Atom a;
  a.SetCrystal(c);
  Read(a, "<Atom Name=\"D\"><Par Name=\"x\">0.5</Par><Par Name=\"Occup\">0.5</Par></Atom>");
  EXPECT_TRUE(a.IsDummy());
  EXPECT_FLOAT_EQ(a.GetX(), 0.5f);
  EXPECT_EQ(Xml(a).find("ScattPow"), std::string::npos);
  // A dummy made without parameters keeps its position too.
  Atom bare(0.25f, 0.5f, 0.75f, "Bare", nullptr);
  const std::string bareText = Xml(bare);
  Atom bareBack;
  Read(bareBack, bareText);
  EXPECT_FLOAT_EQ(bareBack.GetZ(), 0.75f);
  EXPECT_EQ(Xml(bareBack), bareText);
  Read(a, "<Atom Name=\"O1\" ScattPow=\"O\"><Par Name=\"Occup\">0.5</Par></Atom>");
  EXPECT_EQ(a.GetScatteringPower(), o);
  EXPECT_FLOAT_EQ(a.GetX(), 0.f);  // an atom element starts at the origin
  EXPECT_FLOAT_EQ(a.GetOccupancy(), 0.5f);
  const std::string before = Xml(a);
  EXPECT_THROW(Read(a, "<Atom Name=\"O2\" ScattPow=\"O\"><Par Name=\"x\">0.7</Par><Par Name=\"y\">y</Par></Atom>"),
               XMLInputError);
  EXPECT_EQ(Xml(a), before);
  EXPECT_EQ(a.GetScatteringPower(), o);
}

TEST_F(ModelXmlTest, ZMatrixRowsResolveNamesAsTheyAreRead) {
  Crystal c;
  c.AddScatteringPower(new ScatteringPowerAtom("C", "C", 1.f));
  ZScatterer z("", c);
  // Row 3 is named B after its references are read; the later of the two
  // rows named B is the one a reference finds.
  Read(z, R"(<ZScatterer Name="Z">
      <ZAtom Name="A" ScattPow="C" BondAtom="A" AngleAtom="A" DihedAtom="A"/>
      <ZAtom Name="B" ScattPow="C" BondAtom="A"><Par Name="BondLength">1.5</Par></ZAtom>
      <ZAtom Name="C" BondAtom="B" AngleAtom="A"><Par Name="BondLength">1.5</Par></ZAtom>
      <ZAtom BondAtom="C" AngleAtom="B" DihedAtom="A" Name="B" ScattPow="C"/>
      <ZAtom Name="E" ScattPow="C" BondAtom="B" AngleAtom="C" DihedAtom="A"/>
      <PivotAtom Name="B"/>
    </ZScatterer>)");
  ASSERT_EQ(z.GetNbZAtom(), 5);
  EXPECT_EQ(z.GetZBondAtom(3), 2);
  EXPECT_EQ(z.GetZAngleAtom(3), 1);
  EXPECT_EQ(z.GetZBondAtom(4), 3);
  EXPECT_EQ(z.GetPivotAtom(), 3);
  // A row without "Par" keeps the placeholders; a row without power is a dummy.
  EXPECT_FLOAT_EQ(z.GetZBondLength(0), 0.f);
  EXPECT_FLOAT_EQ(z.GetZAngle(0), 0.f);
  EXPECT_FLOAT_EQ(z.GetZDihedralAngle(0), 1.f);
  EXPECT_EQ(z.GetZAtomRegistry().GetObj(2).GetScatteringPower(), nullptr);
  EXPECT_EQ(z.GetNbComponent(), 4);

  // Written with names first, and read into a fresh scatterer, it writes the
  // same text: a row named like the earlier row it refers to finds that row.
  const std::string text = Xml(z);
  EXPECT_NE(text.find("<ZAtom Name=\"B\" ScattPow=\"C\" BondAtom=\"C\" AngleAtom=\"B\" DihedAtom=\"A\">"),
            std::string::npos)
      << text;
  ZScatterer copy("", c);
  Read(copy, text);
  EXPECT_EQ(Xml(copy), text);

  // Refused, leaving the scatterer as it was: a row naming a later row or
  // itself, a pivot naming no row, a power the crystal lacks, a cut element.
  const char* const bad[] = {
      "<ZScatterer Name=\"Y\"><ZAtom Name=\"F\" BondAtom=\"G\" AngleAtom=\"E\" DihedAtom=\"C\"/></ZScatterer>",
      "<ZScatterer Name=\"Y\"><ZAtom Name=\"F\" BondAtom=\"F\" AngleAtom=\"E\" DihedAtom=\"C\"/></ZScatterer>",
      "<ZScatterer Name=\"Y\"><ZAtom Name=\"F\" BondAtom=\"E\" AngleAtom=\"C\" DihedAtom=\"A\"/>"
      "<PivotAtom Name=\"Q\"/></ZScatterer>",
      "<ZScatterer Name=\"Y\"><ZAtom Name=\"F\" ScattPow=\"Q\" BondAtom=\"E\" AngleAtom=\"C\" DihedAtom=\"A\"/>",
      "<ZScatterer Name=\"Y\"><Par Name=\"Phi\">20</Par><ZAtom Name=\"F\" BondAtom=\"E\" AngleAtom=\"C\" "
      "DihedAtom=\"A\"><Par Name=\"Angle\">100</Par>",
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    EXPECT_THROW(Read(z, t), XMLInputError);
    EXPECT_EQ(Xml(z), text);
    EXPECT_EQ(z.GetNbZAtom(), 5);
    EXPECT_EQ(z.GetNbComponent(), 4);
  }
}

// Rows made by AddAtom hold their length whatever their 1-5 A limits; the
// saved length reads back as saved (an O-H row of 0.96 A stays 0.96).
TEST_F(ModelXmlTest, ZMatrixBondLengthsOutsideTheirLimitsReadBackAsSaved) {
  Crystal c;
  ScatteringPowerAtom* o = new ScatteringPowerAtom("O", "O", 1.f);
  ScatteringPowerAtom* h = new ScatteringPowerAtom("H", "H", 1.f);
  c.AddScatteringPower(o);
  c.AddScatteringPower(h);
  ZScatterer z("Water", c);
  z.AddAtom("O1", o, 0, 0.f, 0, 0.f, 0, 0.f, 1.f);
  z.AddAtom("H1", h, 0, 0.96f, 0, 0.f, 0, 0.f, 1.f);
  z.AddAtom("H2", h, 0, 0.96f, 1, 1.8238f, 0, 0.f, 1.f);
  const std::string text = Xml(z);
  ZScatterer back("", c);
  Read(back, text);
  EXPECT_FLOAT_EQ(back.GetZBondLength(0), 0.f);
  EXPECT_FLOAT_EQ(back.GetZBondLength(1), 0.96f);
  EXPECT_EQ(Xml(back), text);
}

}  // namespace
