// Element tables: layout, quoted rows, label rules, lookups, and the form
// factors and resonant terms against python3-periodictable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "model/ColourTable.h"
#include "model/ElementTables.h"

#include "periodictable_refs.h"

using namespace Varnex;

namespace {


// Counts the rows in front of the first one that isEnd accepts. The end row is not counted, so a
// table of n rows has its end mark at index n. There is no other bound, so a table without an end
// row would be read past its last element.
template <class Row, class Pred>
long CountRows(const Row* rows, Pred isEnd) {
  long n = 0;
  while (!isEnd(rows[n])) ++n;
  return n;
}

// Tolerance of the comparisons with the independent library.
float Tol(float v) { return 1e-4f * std::fabs(v) + 1e-4f; }

// The size passed on is the capacity that CanonicalAtomLabel may use, so a case can pretend that
// the buffer is shorter than its 16 bytes. It must not exceed 16. The buffer starts uninitialised,
// so the returned string relies on the function writing a terminator even when it rejects the
// label.
std::string Canon(const char* s, bool strict, std::size_t size = 8) {
  char buf[16];
  CanonicalAtomLabel(s, strict, buf, size);
  return buf;
}

}  // namespace

TEST(ElementTables, SizesAndTerminators) {
  // H and D both have Z = 1 and each has a row, so Z from 1 to 103 takes 104 rows.
  EXPECT_EQ(CountRows(gElementTable, [](const ElementEntry& e) { return e.Z == 0; }), 104);
  EXPECT_EQ(CountRows(gFormFactorWK95Table, [](const FormFactorWK95Entry& e) { return !e.label; }), 217);
  EXPECT_EQ(CountRows(gAtomRadiusTable, [](const AtomRadiusEntry& e) { return !e.label; }), 442);
  EXPECT_EQ(CountRows(gXrayTubeLineTable, [](const XrayTubeLineEntry& e) { return !e.label; }), 15);
  EXPECT_EQ(CountRows(gNeutronScatteringTable, [](const NeutronScatteringEntry& e) { return !e.label; }), 86);
  EXPECT_EQ(CountRows(gAnomalousTables, [](const AnomalousTable& e) { return !e.label; }), 92);
  // The end row has both Z = 0 and a null symbol, so loops that test either one stop at the same
  // place.
  EXPECT_EQ(gElementTable[104].symbol, nullptr);
}

TEST(ElementTables, ElementRowsAndOrder) {
  struct Case {
    int index, Z;
    const char *symbol, *name;
    float mass;
  } cases[] = {{0, 1, "H", "hydrogen", 1.008f}, {1, 1, "D", "deuterium", 2.0f},
               {2, 2, "He", "helium", 4.003f}, {3, 3, "Li", "lithium", 6.941f},
               {26, 26, "Fe", "iron", 55.847f}, {103, 103, "Lr", "lawrencium", 260.0f}};
  for (const Case& c : cases) {
    const ElementEntry& e = gElementTable[c.index];
    EXPECT_EQ(e.Z, c.Z) << c.symbol;
    EXPECT_STREQ(e.symbol, c.symbol);
    EXPECT_STREQ(e.name, c.name);
    EXPECT_NEAR(e.mass, c.mass, 0.01f) << c.symbol;
  }
  // After H and D, row i holds Z = i.
  for (int i = 2; i < 104; ++i) EXPECT_EQ(gElementTable[i].Z, i) << gElementTable[i].symbol;
}

// Pins the edges of the blocks in the table: neutral elements at 0 to 98, the two valence rows at
// 99 and 100, ions from 101 to 211, then five rows without data. 212 + 5 gives the 217 rows
// counted above. Cf (Z = 98) sits at index 98 because D's extra row makes up for counting from 0.
TEST(ElementTables, FormFactorTableLayout) {
  const FormFactorWK95Entry* t = gFormFactorWK95Table;
  EXPECT_STREQ(t[0].label, "H");
  EXPECT_STREQ(t[1].label, "D");
  // Eleven floats are the five a, the five b and c. The comparison needs them to lie next to each
  // other in the entry, starting at a.
  EXPECT_EQ(0, std::memcmp(&t[0].a, &t[1].a, sizeof(float) * 11));  // D copies H
  EXPECT_STREQ(t[2].label, "He");
  EXPECT_STREQ(t[98].label, "Cf");
  EXPECT_STREQ(t[99].label, "Cval");
  EXPECT_STREQ(t[100].label, "Sival");
  EXPECT_STREQ(t[101].label, "H1-");
  EXPECT_STREQ(t[211].label, "Pu6+");
  const char* noData[] = {"Es", "Fm", "Md", "No", "Lr"};
  for (int i = 0; i < 5; ++i) {
    const FormFactorWK95Entry& e = t[212 + i];
    EXPECT_STREQ(e.label, noData[i]);
    EXPECT_EQ(e.c, 0.0f);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(e.a[k] == 0.0f && e.b[k] == 0.0f);
  }
  // Every row before them has data, and an ion row carries the ion's charge:
  // f0(0) = Z - charge, to the fit's precision.
  const FormFactorWK95Entry* fe3 = LookupFormFactorWK95("Fe3+", true);
  ASSERT_NE(fe3, nullptr);
  EXPECT_STREQ(fe3->label, "Fe3+");
  // At s = 0 each exponential is 1, so f0(0) is c plus the sum of the a. For Fe3+ that is 26 - 3 =
  // 23 electrons.
  float f00 = fe3->c;
  for (float a : fe3->a) f00 += a;
  EXPECT_NEAR(f00, 23.0f, 0.01f);
}

TEST(ElementTables, QuotedRadiusAndNeutronRows) {
  struct R {
    const char* label;
    float radius;
  } radii[] = {{"H", 0.78f},  {"H1+", -0.38f}, {"H1-", 1.4f},  {"C", 0.86f},
               {"O", 0.66f},  {"O2-", 1.21f},  {"Fe", 1.27f},  {"Fe2+", 0.61f}};
  for (const R& r : radii) {
    // The strict lookup matters here: a lenient one could answer for a missing ion row with the
    // neutral element, whose radius is quite different (Fe 1.27, Fe2+ 0.61).
    const AtomRadiusEntry* e = LookupAtomRadius(r.label, true);
    ASSERT_NE(e, nullptr) << r.label;
    EXPECT_STREQ(e->label, r.label);
    EXPECT_FLOAT_EQ(e->radius, r.radius) << r.label;
  }
  // Absorption is quoted to the digits given (D: 0.00052 quoted, 0.000519 published).
  struct N {
    const char* label;
    float re, im, abs;
  } lengths[] = {{"H", -3.739f, 0.0f, 0.3326f}, {"D", 6.671f, 0.0f, 0.00052f},
                 {"He", 3.26f, 0.0f, 0.00747f}, {"B", 5.3f, -0.213f, 767.0f},
                 {"In", 4.065f, -0.0539f, 193.8f}, {"U", 8.417f, 0.0f, 7.57f}};
  for (const N& n : lengths) {
    const NeutronScatteringEntry* e = LookupNeutronScattering(n.label, true);
    ASSERT_NE(e, nullptr) << n.label;
    EXPECT_STREQ(e->label, n.label);
    EXPECT_FLOAT_EQ(e->bReal, n.re) << n.label;
    EXPECT_FLOAT_EQ(e->bImag, n.im) << n.label;
    // The margin is 0.5 % of the quoted value. For D it is 0.0000026, enough for the 0.000001
    // between the quoted and the published number, while a fixed margin fit for B (767) would let
    // D pass with almost anything.
    EXPECT_NEAR(e->absorption, n.abs, 0.005f * n.abs) << n.label;
  }
  // Counts the rows with an imaginary length over the whole table, so a value that slips into
  // another row's column shows up even where that row is not quoted above.
  int nImag = 0;
  for (const NeutronScatteringEntry* e = gNeutronScatteringTable; e->label; ++e) nImag += e->bImag != 0.0f;
  EXPECT_EQ(nImag, 7);
  EXPECT_STREQ(gNeutronScatteringTable[83].label, "Bi");
  EXPECT_STREQ(gNeutronScatteringTable[84].label, "Th");
  EXPECT_STREQ(gNeutronScatteringTable[85].label, "U");
}

TEST(ElementTables, AnomalousListsShape) {
  int longer = 0;
  for (const AnomalousTable* t = gAnomalousTables; t->label; ++t) {
    const AnomalousRow* r = t->rows;
    // The first row of each list has an f2 but no f1. That is why energies below the list give no
    // usable f' in ResonantTermsEdgeCases.
    EXPECT_EQ(r[0].f1, kAnomalousAbsent) << t->label;
    EXPECT_LE(r[0].energy, 10.0f) << t->label;
    // Energy 0 ends a list, so n is the number of data rows and r[n - 1] is the last of them.
    long n = 0;
    while (r[n].energy != 0.0f) ++n;
    EXPECT_GE(n, 501) << t->label;
    // The comparison adds 1 for a list of more than 516 rows and 0 otherwise.
    longer += n > 516;
    EXPECT_EQ(r[n - 1].energy, 30000.0f) << t->label;
  }
  EXPECT_EQ(longer, 10);  // kept whole as published
  EXPECT_STREQ(gAnomalousTables[0].label, "H");
  EXPECT_STREQ(gAnomalousTables[91].label, "U");
}

TEST(ElementTables, CanonicalLabel) {
  // A sign without a digit means charge 1 (O- gives O1-), and a digit without a sign is dropped
  // (Fe3 gives FE). Strict refuses a label with leftovers, such as Fe2+x or the two-digit Fe23+,
  // with an empty result, but a space ends the label, so the x in "Fe2+ x" does no harm.
  struct Case {
    const char* src;
    bool strict;
    // Capacity including the terminator. FE2+ needs 5 bytes: with 3, the lenient form falls back
    // to FE and the strict one gives an empty string. SIVAL fits exactly in 6.
    std::size_t size;
    const char* expected;
  } cases[] = {
      {"Fe", false, 8, "FE"},       {"fe2+", false, 8, "FE2+"}, {"O-", false, 8, "O1-"},
      {"Fe3", false, 8, "FE"},      {"Fe3", true, 8, "FE"},     {"Cval", false, 8, "CVAL"},
      {"  Fe2+ x", true, 8, "FE2+"}, {"Fe2+x", false, 8, "FE2+"}, {"Fe2+x", true, 8, ""},
      {"Fe23+", false, 8, "FE"},    {"Fe23+", true, 8, ""},     {"Fe2+", false, 3, "FE"},
      {"Fe2+", true, 3, ""},        {"O-", false, 3, "O"},      {"Sival", false, 6, "SIVAL"},
      {"", false, 8, ""},           {"   ", false, 8, ""},      {"H1-", false, 3, "H"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Canon(c.src, c.strict, c.size), c.expected) << '"' << c.src << "\" size " << c.size;
  // A buffer of one byte has room for the terminator alone. It starts as 'x' so that the test sees
  // it being written.
  char one[1] = {'x'};
  CanonicalAtomLabel("Fe", false, one, 1);
  EXPECT_EQ(one[0], '\0');
}

TEST(ElementTables, BestMatchLookups) {
  // Turns a missing row into the text "null", so that the table of cases can state a failed lookup
  // like any other result.
  auto wk = [](const char* l, bool s) {
    const FormFactorWK95Entry* e = LookupFormFactorWK95(l, s);
    return e ? std::string(e->label) : std::string("null");
  };
  auto rad = [](const char* l, bool s) {
    const AtomRadiusEntry* e = LookupAtomRadius(l, s);
    return e ? std::string(e->label) : std::string("null");
  };
  // The lenient fallback shortens the requested label, not the table's: Kx finds K, but X does not
  // find Xe. Each table falls back by itself, so Cval has its own form factor row and takes the
  // radius of C. Es has a form factor row without data, and the lookup treats it as no row.
  struct Case {
    const char* label;
    bool strict;
    const char *wk95, *radius;
  } cases[] = {
      {"Fe", false, "Fe", "Fe"},        {"fe2+", false, "Fe2+", "Fe2+"}, {"O-", false, "O1-", "O1-"},
      {"Fe3", false, "Fe", "Fe"},       {"Cval", false, "Cval", "C"},    {"Fe5+", false, "Fe", "Fe"},
      {"Fe5+", true, "null", "null"},   {"Fe3+", true, "Fe3+", "Fe3+"},  {"Xx", false, "null", "null"},
      {"X", false, "null", "null"},     {"Es", false, "null", "Es"},     {"Es", true, "null", "Es"},
      {"Fe2-", false, "Fe", "Fe"},      {"Kx", false, "K", "K"},         {"", false, "null", "null"},
      {"Sival", false, "Sival", "Si"},  {"C", false, "C", "C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wk(c.label, c.strict), c.wk95) << c.label << (c.strict ? " strict" : "");
    EXPECT_EQ(rad(c.label, c.strict), c.radius) << c.label << (c.strict ? " strict" : "");
  }

  const ElementEntry* d = LookupElement("D");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Z, 1);
  EXPECT_FLOAT_EQ(d->mass, 2.0f);
  const ElementEntry* fe = LookupElement("Fe2+");
  ASSERT_NE(fe, nullptr);
  EXPECT_STREQ(fe->symbol, "Fe");
  EXPECT_EQ(LookupElement("Xx"), nullptr);
  const NeutronScatteringEntry* n = LookupNeutronScattering("Fe3+");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->label, "Fe");

  EXPECT_EQ(LookupAnomalousTable("D"), LookupAnomalousTable("H"));
  EXPECT_EQ(LookupAnomalousTable("Fe2+"), LookupAnomalousTable("Fe"));
  // Without this check the line above would also pass if both lookups returned null.
  EXPECT_NE(LookupAnomalousTable("Fe"), nullptr);
  EXPECT_EQ(LookupAnomalousTable("Xx"), nullptr);
}

TEST(ElementTables, XrayTubeLines) {
  // Case is ignored, but the name must match whole: C does not reach Cu or Cr, and CuKa1 is not a
  // spelling the table knows. The bare Cu lies between its two lines, close to (2 x 1.54056 +
  // 1.54439) / 3 = 1.54184.
  struct Case {
    const char* label;
    float wavelength;  // 0: no row
  } cases[] = {{"Cu", 1.5418f},   {"cua1", 1.54056f}, {"CUA2", 1.54439f}, {"CuKa1", 0.0f},
               {"C", 0.0f},       {"", 0.0f},         {"CrA1", 2.2897f},  {"Ag", 0.5608f},
               {"moa2", 0.71359f}, {"FeA1", 1.93604f}};
  for (const Case& c : cases) {
    const XrayTubeLineEntry* e = FindXrayTubeLine(c.label);
    if (c.wavelength == 0.0f) {
      EXPECT_EQ(e, nullptr) << c.label;
    } else {
      ASSERT_NE(e, nullptr) << c.label;
      EXPECT_FLOAT_EQ(e->wavelength, c.wavelength) << c.label;
    }
  }
  EXPECT_EQ(FindXrayTubeLine(nullptr), nullptr);
}

TEST(ElementTables, FormFactorsMatchPeriodictable) {
  for (const F0Reference& r : kF0Reference) {
    const FormFactorWK95Entry* e = LookupFormFactorWK95(r.label, false);
    ASSERT_NE(e, nullptr) << r.label;
    // The lookup is lenient, so a missing ion row could be answered by the neutral atom. Comparing
    // the labels makes sure that the row under test is the one asked for.
    ASSERT_STREQ(e->label, r.label);
    float f = e->c;
    for (int i = 0; i < 5; ++i) f += e->a[i] * std::exp(-e->b[i] * r.s * r.s);
    EXPECT_NEAR(f, r.f0, Tol(r.f0)) << r.label << " s=" << r.s;
  }
}

TEST(ElementTables, ResonantTermsMatchPeriodictable) {
  for (const ResonantReference& r : kResonantReference) {
    float fp = 0, fs = 0;
    GetAnomalousTerms(r.label, r.energy, fp, fs);
    EXPECT_NEAR(fp, r.fprime, Tol(r.fprime)) << r.label << " E=" << r.energy;
    EXPECT_NEAR(fs, r.fsecond, Tol(r.fsecond)) << r.label << " E=" << r.energy;
  }
}

TEST(ElementTables, ResonantTermsEdgeCases) {
  const AnomalousRow* fe = LookupAnomalousTable("Fe");
  ASSERT_NE(fe, nullptr);
  float fp = 0, fs = 0;
  // At a tabulated energy: that row's f2 and f1 - Z.
  GetAnomalousTerms("Fe", fe[200].energy, fp, fs);
  EXPECT_FLOAT_EQ(fs, fe[200].f2);
  // The table's f1 includes the atomic number, and f' is what remains after taking off 26 for
  // iron.
  EXPECT_FLOAT_EQ(fp, fe[200].f1 - 26.0f);
  // Above the last row, an unknown element: absent.
  GetAnomalousTerms("Fe", 40000.0f, fp, fs);
  EXPECT_EQ(fp, kAnomalousAbsent);
  EXPECT_EQ(fs, kAnomalousAbsent);
  GetAnomalousTerms("Xx", 8000.0f, fp, fs);
  EXPECT_EQ(fp, kAnomalousAbsent);
  EXPECT_EQ(fs, kAnomalousAbsent);
  // Below the first row: extrapolated from the first two rows, whose f1 is absent.
  GetAnomalousTerms("Fe", 5.0f, fp, fs);
  // A bound is tested and not the marker itself, since f' here comes out of arithmetic on absent
  // values. The same bound tells present from absent for U6+ below.
  EXPECT_LT(fp, -9000.0f);
  const float t = (5.0f - fe[0].energy) / (fe[1].energy - fe[0].energy);
  EXPECT_FLOAT_EQ(fs, fe[0].f2 + t * (fe[1].f2 - fe[0].f2));
  // An ion uses its element's list and Z.
  float ifp = 0, ifs = 0;
  GetAnomalousTerms("Fe3+", 8047.8f, ifp, ifs);
  GetAnomalousTerms("Fe", 8047.8f, fp, fs);
  EXPECT_EQ(ifp, fp);
  EXPECT_EQ(ifs, fs);
  // The lists end at U: a heavier element must not take the list that its
  // label's prefix reaches (P for Pu, C for Cm), whose f1 belongs to another Z.
  EXPECT_EQ(LookupAnomalousTable("Pu"), LookupAnomalousTable("P"));
  // The lookup itself still returns the list of P for Pu, so the refusal has to come from
  // GetAnomalousTerms. Np, Bk and Cf would reach N, B and C in the same way.
  for (const char* heavy : {"Pu", "Np", "Cm", "Bk", "Cf", "Am"}) {
    GetAnomalousTerms(heavy, 8047.8f, fp, fs);
    EXPECT_EQ(fp, kAnomalousAbsent) << heavy;
    EXPECT_EQ(fs, kAnomalousAbsent) << heavy;
  }
  GetAnomalousTerms("U6+", 8047.8f, fp, fs);
  EXPECT_GT(fp, -9000.0f);
  // Deuterium reads hydrogen's list.
  float dfp = 0, dfs = 0;
  GetAnomalousTerms("D", 8047.8f, dfp, dfs);
  GetAnomalousTerms("H", 8047.8f, fp, fs);
  EXPECT_EQ(dfp, fp);
  EXPECT_EQ(dfs, fs);
}

TEST(ColourTable, RowsAndLookup) {
  // This table ends with an empty name, not a null one, and kNbNamedColour leaves that end row
  // out.
  EXPECT_EQ(CountRows(gNamedColourTable, [](const NamedColour& c) { return c.name[0] == '\0'; }),
            kNbNamedColour);
  EXPECT_STREQ(gNamedColourTable[0].name, "Red");
  EXPECT_STREQ(gNamedColourTable[kNbNamedColour - 1].name, "Very_Light_Purple");
  struct Case {
    const char* name;
    float r, g, b;
  } cases[] = {{"Clear", 1, 1, 1},          {"White", 1, 1, 1},
               {"Mica", 0, 0, 0},           {"BlueViolet", 0.62352f, 0.372549f, 0.623529f},
               {"Gray50", 0.5f, 0.5f, 0.5f}, {"MediumSlateBlue", 0.498039f, 1, 0},
               {"Copper", 0.72f, 0.45f, 0.2f}};
  for (const Case& c : cases) {
    const NamedColour* col = FindNamedColour(c.name);
    ASSERT_NE(col, nullptr) << c.name;
    EXPECT_EQ(col->red, c.r) << c.name;
    EXPECT_EQ(col->green, c.g) << c.name;
    EXPECT_EQ(col->blue, c.b) << c.name;
  }
  EXPECT_EQ(FindNamedColour("white"), nullptr);
  // The end row's name is empty too, so a search that compared before testing for the end would
  // return it here.
  EXPECT_EQ(FindNamedColour(""), nullptr);
  // Every colour the element colour rule names exists.
  for (const char* n : {"Gray50", "DarkGreen", "Red", "Yellow", "SeaGreen", "Gray20", "MediumWood", "Orange",
                        "Pink", "Green", "Copper", "Gray80", "Flesh", "Silver", "OrangeRed", "CornflowerBlue",
                        "SkyBlue", "Blue", "ForestGreen", "Gold", "VioletRed"})
    EXPECT_NE(FindNamedColour(n), nullptr) << n;
}
