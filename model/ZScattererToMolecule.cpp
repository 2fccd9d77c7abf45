/*
 * Turns a Z-matrix scatterer into a molecule in three passes whose order matters. The first copies
 * the rows as atoms and makes restraints from fixed or limited parameters. The second adds bonds
 * between touching atoms, and the third reads the finished bond table to fill in angles. Later
 * passes skip what already exists, so an ideal value taken from a parameter wins over one measured
 * from the geometry.
 */
#include "model/ZScattererToMolecule.h"

#include <memory>

#include "core/VarnexException.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/ZScatterer.h"

namespace Varnex {

namespace {

constexpr float kSigma = 0.01f;
constexpr float kDelta = 0.05f;

// The ideal value a Z-matrix parameter gives a restraint: its value when
// fixed, the middle of its limits when limited; false when it is free.
bool IdealValue(const ZScatterer& zscatt, const float& value, float& ideal) {
  // The parameter is looked up by the address of the value, so callers must pass the row's own
  // field by reference, never a copy.
  const RefinablePar* par = zscatt.GetPar(&value);
  if (par == nullptr) return false;
  if (par->IsFixed()) {
    ideal = par->GetValue();
    return true;
  }
  if (par->IsLimited()) {
    // Limits of 1.35 and 1.65 give 1.5, even if the current value has moved to 1.6.
    ideal = (par->GetMin() + par->GetMax()) / 2.f;
    return true;
  }
  return false;
}

}  // namespace

Molecule* ZScatterer2Molecule(ZScatterer* zscatterer) {
  ZScatterer& zs = *zscatterer;
  const ObjRegistry<ZAtom>& rows = zs.GetZAtomRegistry();
  const int n = rows.GetNb();
  if (n == 0)
    ThrowVarnexException("ZScatterer2Molecule(): ", zs.GetName(),
                         " has no atoms; there is no molecule to make");
  Crystal& crystal = zs.GetCrystal();
  // Held by the smart pointer until the final release, so an exception on the way frees the
  // half-built molecule.
  auto mol = std::make_unique<Molecule>(crystal, zs.GetName());

  double sumX = 0, sumY = 0, sumZ = 0;
  for (int i = 0; i < n; ++i) {
    const ZAtom& row = rows.GetObj(i);
    const float x = zs.GetZAtomX(i), y = zs.GetZAtomY(i), z = zs.GetZAtomZ(i);
    sumX += x;
    sumY += y;
    sumZ += z;
    mol->AddAtom(x, y, z, row.GetScatteringPower(), row.GetName());
    // Atom i is row i, and references point to earlier rows, so the bond and angle atoms fetched
    // below already exist.
    MolAtom& atom = mol->GetAtom(i);
    float ideal = 0;
    if (i >= 1 && IdealValue(zs, row.GetZBondLength(), ideal))
      mol->AddBond(atom, mol->GetAtom(zs.GetZBondAtom(i)), ideal, kSigma, kDelta, 1.f);
    if (i >= 2 && IdealValue(zs, row.GetZAngle(), ideal))
      mol->AddBondAngle(atom, mol->GetAtom(zs.GetZBondAtom(i)), mol->GetAtom(zs.GetZAngleAtom(i)),
                        ideal, kSigma, kDelta);
    atom.SetOccupancy(row.GetOccupancy());
  }

  // Bonds from the geometry, between real atoms that touch.
  for (int i = 0; i < n; ++i) {
    MolAtom& a = mol->GetAtom(i);
    if (a.IsDummy()) continue;
    for (int j = i + 1; j < n; ++j) {
      MolAtom& b = mol->GetAtom(j);
      if (b.IsDummy()) continue;
      if (mol->FindBond(a, b) != mol->GetBondList().end()) continue;
      const float d = GetBondLength(a, b);
      // With radii 0.8 and 0.7, atoms closer than 1.65 are bonded.
      const float touch = 1.1f * (a.GetScatteringPower()->GetRadius() +
                                  b.GetScatteringPower()->GetRadius());
      if (d < touch) mol->AddBond(a, b, d, kSigma, kDelta, 1.f);
    }
  }

  // Angles at every atom between its bonded neighbours. The table is copied:
  // adding angles does not change the bonds, but the molecule may rebuild it.
  const MolConnectivityTable table = mol->GetConnectivityTable();
  for (const auto& [centre, neighbours] : table) {
    MolAtom& c = mol->GetAtom(static_cast<long>(centre));
    for (auto a = neighbours.begin(); a != neighbours.end(); ++a) {
      // Starting after a visits each unordered pair once: three neighbours give three angles.
      for (auto b = std::next(a); b != neighbours.end(); ++b) {
        MolAtom& atomA = mol->GetAtom(static_cast<long>(*a));
        MolAtom& atomB = mol->GetAtom(static_cast<long>(*b));
        if (mol->FindBondAngle(atomA, c, atomB) != mol->GetBondAngleList().end()) continue;
        mol->AddBondAngle(atomA, c, atomB, GetBondAngle(atomA, c, atomB), kSigma, kDelta);
      }
    }
  }

  float x = static_cast<float>(sumX / n), y = static_cast<float>(sumY / n),
        z = static_cast<float>(sumZ / n);
  // Converts the orthonormal mean in place; the setters below take fractional values.
  crystal.OrthonormalToFractionalCoords(x, y, z);
  mol->SetX(x);
  mol->SetY(y);
  mol->SetZ(z);
  return mol.release();
}

}  // namespace Varnex
