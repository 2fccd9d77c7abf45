// Molecule: connectivity table, rotor groups and group rotation, flip
// groups, the molecule's own conformation search and its random moves
// during an optimisation.
//
// The listings of the connectivity table, of the rotor groups and of the
// flip groups go to standard output whatever the trace level: they tell the
// user which torsions and flips the run will use.
//
// Random numbers: every VeskRand() call below is one draw, in the order a
// seeded run must reproduce; do not reorder them.
#include <cmath>
#include <iostream>
#include <map>
#include <vector>

#include "core/GlobalOptimObj.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "core/VarnexException.h"
#include "model/Molecule.h"

namespace Varnex {

namespace {

constexpr unsigned long kNoStop = static_cast<unsigned long>(-1);
constexpr float kPi = 3.14159265358979323846f;

// Atom pointer -> index in the atom list.
std::map<const MolAtom*, unsigned long> AtomIndexMap(const std::vector<MolAtom*>& atoms) {
  std::map<const MolAtom*, unsigned long> index;
  for (unsigned long i = 0; i < atoms.size(); ++i) index[atoms[i]] = i;
  return index;
}

// Names of the atoms of a set, in ascending index order, each followed by
// two blanks.
void WriteAtomNames(std::ostream& os, const std::vector<MolAtom*>& atoms,
                    const std::set<unsigned long>& set) {
  for (unsigned long i : set) os << atoms[i]->GetName() << "  ";
}

// Clears the conformation-search flag however the private run ends.
class ConformSearchFlag {
 public:
  explicit ConformSearchFlag(bool& flag) : mFlag(flag) { mFlag = true; }
  ~ConformSearchFlag() { mFlag = false; }
  ConformSearchFlag(const ConformSearchFlag&) = delete;
  ConformSearchFlag& operator=(const ConformSearchFlag&) = delete;

 private:
  bool& mFlag;
};

void InformUser(const std::string& text) { InformUserHook.load()(text); }

}  // namespace

// ---------------------------------------------------------------------------
// Iterative, so that a long chain cannot exhaust the stack; the set reached
// is the one of the recursive walk (every atom reachable without crossing
// an atom already in the group or the stop atom, which is added).
void ExpandAtomGroupRecursive(unsigned long index, const MolConnectivityTable& table,
                              std::set<unsigned long>& group, unsigned long stop) {
  std::vector<unsigned long> pending(1, index);
  while (!pending.empty()) {
    const unsigned long i = pending.back();
    pending.pop_back();
    if (!group.insert(i).second) continue;
    if (i == stop) continue;
    const auto entry = table.find(i);
    if (entry == table.end()) continue;
    // Reverse order so that neighbours are visited in ascending order.
    for (auto n = entry->second.rbegin(); n != entry->second.rend(); ++n)
      if (group.count(*n) == 0) pending.push_back(*n);
  }
}

// ---------------------------------------------------------------------------
void Molecule::BuildConnectivityTable() {
  if (mConnectivityClock > mBondListClock && mConnectivityClock > mAtomListClock) return;
  DebugEnter(5, "Molecule::BuildConnectivityTable()");
  const std::map<const MolAtom*, unsigned long> index = AtomIndexMap(mAtomList);
  mConnectivityTable.clear();
  for (const MolBond* bond : mBondList) {
    const auto i1 = index.find(&bond->GetAtom1());
    const auto i2 = index.find(&bond->GetAtom2());
    if (i1 == index.end() || i2 == index.end()) {
      // Only a bond made outside this molecule's editing can do this.
      std::cout << "Molecule::BuildConnectivityTable(): bond " << bond->GetName()
                << " names an atom that is not in this Molecule:" << mName << ", ignored"
                << std::endl;
      continue;
    }
    mConnectivityTable[i1->second].insert(i2->second);
    mConnectivityTable[i2->second].insert(i1->second);
  }
  for (const auto& entry : mConnectivityTable) {
    std::cout << "Atom " << mAtomList[entry.first]->GetName() << " is connected to atoms: ";
    WriteAtomNames(std::cout, mAtomList, entry.second);
    std::cout << std::endl;
  }
  mConnectivityClock.Click();
  DebugExit(5, "Molecule::BuildConnectivityTable()");
}

const MolConnectivityTable& Molecule::GetConnectivityTable() {
  BuildConnectivityTable();
  return mConnectivityTable;
}

// ---------------------------------------------------------------------------
void Molecule::BuildRotorGroup() {
  if (mRotorGroupClock > mBondListClock && mRotorGroupClock > mAtomListClock) return;
  DebugEnter(5, "Molecule::BuildRotorGroup()");
  BuildConnectivityTable();
  mBondRotorGroups.clear();
  mChainRotorGroups.clear();
  mInternalRotorGroups.clear();
  const std::map<const MolAtom*, unsigned long> index = AtomIndexMap(mAtomList);
  const unsigned long n = mAtomList.size();
  const unsigned long half = (n + 1) / 2;
  auto sizeOk = [half](const std::set<unsigned long>& s) { return s.size() >= 1 && s.size() < half; };

  // Torsions about each bond, one group per side, and the single branches
  // of a branching end.
  for (const MolBond* bond : mBondList) {
    const auto f1 = index.find(&bond->GetAtom1());
    const auto f2 = index.find(&bond->GetAtom2());
    if (f1 == index.end() || f2 == index.end()) continue;
    const unsigned long i1 = f1->second, i2 = f2->second;
    const MolAtom& a1 = bond->GetAtom1();
    const MolAtom& a2 = bond->GetAtom2();
    for (int side = 0; side < 2; ++side) {
      const unsigned long end = side == 0 ? i1 : i2;
      const unsigned long other = side == 0 ? i2 : i1;
      const std::set<unsigned long> neighbours = mConnectivityTable[end];
      mBondRotorGroups.push_back(RotorGroup(a1, a2));
      std::set<unsigned long>& torsion = mBondRotorGroups.back().mvRotatedAtomList;
      torsion.insert(i1);
      torsion.insert(i2);
      for (unsigned long m : neighbours) {
        if (m == other) continue;
        ExpandAtomGroupRecursive(m, mConnectivityTable, torsion, kNoStop);
        if (neighbours.size() > 2) {
          mChainRotorGroups.push_back(RotorGroup(a1, a2));
          std::set<unsigned long>& chain = mChainRotorGroups.back().mvRotatedAtomList;
          chain.insert(i1);
          chain.insert(i2);
          ExpandAtomGroupRecursive(m, mConnectivityTable, chain, kNoStop);
          chain.erase(i1);
          chain.erase(i2);
          if (!sizeOk(chain)) mChainRotorGroups.pop_back();
        }
      }
      torsion.erase(i1);
      torsion.erase(i2);
      if (!sizeOk(torsion)) mBondRotorGroups.pop_back();
    }
  }

  // Atoms between two atoms, turned about the line that joins them.
  for (unsigned long i = 0; i < n; ++i) {
    const std::set<unsigned long> neighbours = mConnectivityTable[i];
    for (unsigned long j = i + 1; j < n; ++j) {
      for (unsigned long m : neighbours) {
        if (m == j) continue;
        mInternalRotorGroups.push_back(RotorGroup(*mAtomList[i], *mAtomList[j]));
        std::set<unsigned long>& group = mInternalRotorGroups.back().mvRotatedAtomList;
        group.insert(i);
        ExpandAtomGroupRecursive(m, mConnectivityTable, group, j);
        if (group.count(j) != 0 && group.size() > 2 && group.size() < half) {
          group.erase(i);
          group.erase(j);
        } else {
          mInternalRotorGroups.pop_back();
        }
      }
    }
  }

  // Identical groups: the first met is kept.
  std::list<RotorGroup>* lists[3] = {&mBondRotorGroups, &mChainRotorGroups,
                                     &mInternalRotorGroups};
  auto writeGroup = [this](const char* label, const RotorGroup& g) {
    std::cout << label << g.mpAtom1->GetName() << "-" << g.mpAtom2->GetName() << " : ";
    WriteAtomNames(std::cout, mAtomList, g.mvRotatedAtomList);
    std::cout << std::endl;
  };
  for (int l1 = 0; l1 < 3; ++l1) {
    for (auto g1 = lists[l1]->begin(); g1 != lists[l1]->end(); ++g1) {
      for (int l2 = l1; l2 < 3; ++l2) {
        for (auto g2 = lists[l2]->begin(); g2 != lists[l2]->end();) {
          const bool sameAxis = (g2->mpAtom1 == g1->mpAtom1 && g2->mpAtom2 == g1->mpAtom2) ||
                                (g2->mpAtom1 == g1->mpAtom2 && g2->mpAtom2 == g1->mpAtom1);
          bool identical = &*g2 != &*g1 && sameAxis &&
                           g2->mvRotatedAtomList.size() == g1->mvRotatedAtomList.size();
          if (identical)
            for (unsigned long a : g1->mvRotatedAtomList)
              if (g2->mvRotatedAtomList.count(a) == 0) {
                identical = false;
                break;
              }
          if (identical) {
            std::cout << "Identical groups:" << std::endl;
            writeGroup("    G1:", *g1);
            writeGroup("    G2:", *g2);
            g2 = lists[l2]->erase(g2);
          } else {
            ++g2;
          }
        }
      }
    }
  }

  // Free-torsion test: a group stays when turning it through half a turn
  // barely raises the restraint cost. The conformation is put back exactly
  // after every trial angle, also for atoms whose coordinates are fixed
  // (the rotation notes them as displaced).
  SaveRefParSet(mConformParamSet);
  const float llk0 = GetLogLikelihood();
  const char* labels[3] = {"Rotation Group around bond :",
                           "Rotation Group (single chain) around bond :",
                           "Rotation Group (internal) between :"};
  for (int l = 0; l < 3; ++l) {
    for (auto g = lists[l]->begin(); g != lists[l]->end();) {
      float sum = 0.f;
      for (int k = 0; k < 36; ++k) {
        RotateAtomGroup(*g->mpAtom1, *g->mpAtom2, g->mvRotatedAtomList,
                        static_cast<float>(k) * kPi / 36.f);
        sum += GetLogLikelihood() - llk0;
        RestoreRefParSet(mConformParamSet);
        mAtomPositionClock.Click();
      }
      std::cout << labels[l] << g->mpAtom1->GetName() << "-" << g->mpAtom2->GetName() << " : ";
      WriteAtomNames(std::cout, mAtomList, g->mvRotatedAtomList);
      std::cout << "   <d(LLK)>=" << static_cast<double>(sum) / 36.0;
      if (0.02f * sum <= 100.f) {
        std::cout << " -> free torsion" << std::endl;
        ++g;
      } else {
        std::cout << " -> NOT a free torsion" << std::endl;
        g = lists[l]->erase(g);
      }
    }
  }
  mRotorGroupClock.Click();
  DebugExit(5, "Molecule::BuildRotorGroup()");
}

void Molecule::RotateAtomGroup(const MolAtom& atom1, const MolAtom& atom2,
                               const std::set<unsigned long>& atoms, float angle) {
  RotateAtomGroup(atom1, atom2.GetX() - atom1.GetX(), atom2.GetY() - atom1.GetY(),
                  atom2.GetZ() - atom1.GetZ(), atoms, angle);
}

void Molecule::RotateAtomGroup(const MolAtom& pivot, float vx, float vy, float vz,
                               const std::set<unsigned long>& atoms, float angle) {
  if (std::fabs(vx) + std::fabs(vy) + std::fabs(vz) < 1e-6f) return;
  if (!atoms.empty() && *atoms.rbegin() >= mAtomList.size()) {
    ThrowVarnexException("Molecule::RotateAtomGroup(): atom index ", *atoms.rbegin(),
                         " is beyond the atoms of Molecule:", mName);
  }
  const Quaternion q = Quaternion::RotationQuaternion(angle, vx, vy, vz);
  // The pivot may be in the set: read it before anything moves.
  const float px = pivot.GetX(), py = pivot.GetY(), pz = pivot.GetZ();
  for (unsigned long i : atoms) {
    MolAtom& a = *mAtomList[i];
    float x = a.GetX() - px, y = a.GetY() - py, z = a.GetZ() - pz;
    q.RotateVector(x, y, z);
    a.X() = x + px;
    a.Y() = y + py;
    a.Z() = z + pz;
  }
  NoteFixedParsDisplaced(gRefParTypeConformation);
  mAtomPositionClock.Click();
  mClockScatterer.Click();
}

void Molecule::NoteFixedParsDisplaced(const RefParType* type) {
  for (RefinablePar* par : mvpRefPar)
    if (par->IsFixed() && par->GetType()->IsDescendantFromOrSameAs(type)) par->NoteDisplaced();
}

// ---------------------------------------------------------------------------
void Molecule::BuildFlipGroup() {
  BuildConnectivityTable();
  if (mFlipGroupClock > mConnectivityClock) return;
  DebugEnter(5, "Molecule::BuildFlipGroup()");
  mFlipGroups.clear();
  const unsigned long n = mAtomList.size();
  for (unsigned long i = 0; i < n; ++i) {
    const std::set<unsigned long> neighbours = mConnectivityTable[i];
    if (neighbours.size() <= 2) continue;
    for (auto p = neighbours.begin(); p != neighbours.end(); ++p) {
      for (auto q = std::next(p); q != neighbours.end(); ++q) {
        // Mirror the other branches through the plane of i, p and q.
        mFlipGroups.push_back(FlipGroup(*mAtomList[i], *mAtomList[*p], *mAtomList[*q]));
        FlipGroup& mirror = mFlipGroups.back();
        bool ring = false;
        unsigned long total = 0;
        for (unsigned long m : neighbours) {
          if (m == *p || m == *q) continue;
          mirror.mvRotatedChainList.push_back(
              std::make_pair(mAtomList[m], std::set<unsigned long>()));
          std::set<unsigned long>& branch = mirror.mvRotatedChainList.back().second;
          branch.insert(i);
          ExpandAtomGroupRecursive(m, mConnectivityTable, branch, kNoStop);
          branch.erase(i);
          if (branch.count(*p) != 0 || branch.count(*q) != 0) ring = true;
          total += branch.size();
        }
        if (2 * total > n || ring) mFlipGroups.pop_back();

        // Turn the two exchanged branches together by half a turn.
        mFlipGroups.push_back(FlipGroup(*mAtomList[i], *mAtomList[*p], *mAtomList[*q]));
        FlipGroup& turn = mFlipGroups.back();
        turn.mvRotatedChainList.push_back(
            std::make_pair(mAtomList[i], std::set<unsigned long>()));
        std::set<unsigned long>& set = turn.mvRotatedChainList.back().second;
        set.insert(i);
        ExpandAtomGroupRecursive(*p, mConnectivityTable, set, kNoStop);
        ExpandAtomGroupRecursive(*q, mConnectivityTable, set, kNoStop);
        set.erase(i);
        if (2 * set.size() > n) mFlipGroups.pop_back();
      }
    }
  }
  for (const FlipGroup& g : mFlipGroups) {
    if (g.mvRotatedChainList.front().first == g.mpAtom0) {
      std::cout << "Flip group from atom " << g.mpAtom0->GetName() << ",exchanging bonds with "
                << g.mpAtom1->GetName() << " and " << g.mpAtom2->GetName()
                << ", resulting in a 180\xb0 rotation of atoms : ";
      WriteAtomNames(std::cout, mAtomList, g.mvRotatedChainList.front().second);
    } else {
      std::cout << "Flip group with respect to: " << g.mpAtom1->GetName() << "-"
                << g.mpAtom0->GetName() << "-" << g.mpAtom2->GetName() << " : ";
      for (const auto& chain : g.mvRotatedChainList) {
        std::cout << "    -" << chain.first->GetName() << ":";
        WriteAtomNames(std::cout, mAtomList, chain.second);
      }
    }
    std::cout << std::endl;
  }
  mFlipGroupClock.Click();
  DebugExit(5, "Molecule::BuildFlipGroup()");
}

void Molecule::FlipAtomGroup(const FlipGroup& group) {
  if (group.mvRotatedChainList.empty()) return;
  const MolAtom& c0 = *group.mpAtom0;
  const float x0 = c0.GetX(), y0 = c0.GetY(), z0 = c0.GetZ();
  const float x1 = group.mpAtom1->GetX(), y1 = group.mpAtom1->GetY(), z1 = group.mpAtom1->GetZ();
  const float x2 = group.mpAtom2->GetX(), y2 = group.mpAtom2->GetY(), z2 = group.mpAtom2->GetZ();
  if (group.mvRotatedChainList.back().first == group.mpAtom0) {
    // Half a turn about the line from the midpoint of the exchanged atoms
    // through the central atom.
    RotateAtomGroup(c0, x0 - (x1 + x2) / 2.f, y0 - (y1 + y2) / 2.f, z0 - (z1 + z2) / 2.f,
                    group.mvRotatedChainList.back().second, kPi);
    return;
  }
  // Mirror: each branch turned about the axis through the central atom
  // parallel to atom1 -> atom2, onto its image through the plane.
  auto norm = [](float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); };
  const float n1 = norm(x1 - x0, y1 - y0, z1 - z0);
  const float n2 = norm(x2 - x0, y2 - y0, z2 - z0);
  if (n1 <= 0.f || n2 <= 0.f) return;
  const float w1x = (x1 - x0) / n1, w1y = (y1 - y0) / n1, w1z = (z1 - z0) / n1;
  const float w2x = (x2 - x0) / n2, w2y = (y2 - y0) / n2, w2z = (z2 - z0) / n2;
  if (std::fabs(w1x * w2x + w1y * w2y + w1z * w2z) <= 0.05f) return;
  float cx = w1y * w2z - w1z * w2y, cy = w1z * w2x - w1x * w2z, cz = w1x * w2y - w1y * w2x;
  const float nc = norm(cx, cy, cz);
  // Collinear exchanged bonds leave no plane to mirror through.
  if (nc < 1e-6f) return;
  cx /= nc;
  cy /= nc;
  cz /= nc;
  float bx = x0 - (x1 + x2) / 2.f, by = y0 - (y1 + y2) / 2.f, bz = z0 - (z1 + z2) / 2.f;
  const float nb = norm(bx, by, bz);
  if (nb > 0.f) {
    bx /= nb;
    by /= nb;
    bz /= nb;
  }
  float ax = x2 - x1, ay = y2 - y1, az = z2 - z1;
  const float na = norm(ax, ay, az);
  ax /= na;
  ay /= na;
  az /= na;
  for (const auto& chain : group.mvRotatedChainList) {
    const MolAtom& m = *chain.first;
    float ux = m.GetX() - x0, uy = m.GetY() - y0, uz = m.GetZ() - z0;
    const float nu = norm(ux, uy, uz);
    // A branch atom on the central atom or on the axis has no defined
    // image angle: that branch is left where it is.
    if (nu <= 0.f) continue;
    ux /= nu;
    uy /= nu;
    uz /= nu;
    const float s = ux * ax + uy * ay + uz * az;
    const float perp = 1.f - s * s;
    if (perp <= 1e-12f) continue;
    float sine = (ux * cx + uy * cy + uz * cz) / std::sqrt(perp);
    if (sine > 1.f) sine = 1.f;
    if (sine < -1.f) sine = -1.f;
    const float e = std::asin(sine);
    const float angle = (ux * bx + uy * by + uz * bz) >= 0.f ? -2.f * e : 2.f * (kPi + e);
    RotateAtomGroup(c0, ax, ay, az, chain.second, angle);
  }
}

// ---------------------------------------------------------------------------
void Molecule::OptimizeConformation(long nbTrial, float stopCost) {
  DebugEnter(5, "Molecule::OptimizeConformation()");
  {
    MonteCarloObj optimizer(true);
    optimizer.AddRefinableObj(*this);
    optimizer.SetAlgorithmParallTempering(3, 10000.f, 1.f, 3, 10.f, 0.1f);
    long trials = nbTrial;
    ConformSearchFlag running(mConformSearchRunning);
    optimizer.Optimize(trials, false, stopCost);
  }
  // The search ends on a restored set of values.
  NormalizeOrientation();
  mFlipGroupClock.Reset();
  mRotorGroupClock.Reset();
  DebugExit(5, "Molecule::OptimizeConformation()");
}

void Molecule::OptimizeConformationIfStrained(float costPerRestraint) {
  const unsigned int nbRestraint = static_cast<unsigned int>(mvpRestraint.size());
  if (GetLogLikelihood() > costPerRestraint * static_cast<float>(nbRestraint)) {
    InformUser("Optimizing initial conformation of Molecule:" + mName);
    OptimizeConformation(100000, static_cast<float>(nbRestraint));
    InformUser("");
  }
}

// ---------------------------------------------------------------------------
void Molecule::EnterOptimization(bool allowApproximations, bool enableRestraints) {
  DebugEnter(5, "Molecule::EnterOptimization():" << mName);
  // In optimisation first: a conformation search started below then leaves
  // the molecule (and its disabled panel) alone when it ends.
  RefinableObj::EnterOptimization(allowApproximations, enableRestraints);
  if (!mConformSearchRunning) {
    OptimizeConformationIfStrained(500.f);
    BuildRotorGroup();
    BuildFlipGroup();
  }
  mConformTrialCount = 0;
  mConformMoveCount = 0;
  mRandomConformChangeTemp = 1.f;
  DebugExit(5, "Molecule::EnterOptimization():" << mName);
}

void Molecule::RandomizeConfiguration() {
  DebugEnter(4, "Molecule::RandomizeConfiguration():" << mName);
  // The generator is seeded once per process; later calls do nothing.
  InitRandomSeedFromTime();
  if (!mConformSearchRunning) OptimizeConformationIfStrained(50.f);
  BuildRotorGroup();
  const std::list<RotorGroup>* lists[3] = {&mBondRotorGroups, &mChainRotorGroups,
                                           &mInternalRotorGroups};
  for (const std::list<RotorGroup>* list : lists)
    for (const RotorGroup& g : *list) {
      const int r = VeskRand();
      RotateAtomGroup(*g.mpAtom1, *g.mpAtom2, g.mvRotatedAtomList,
                      static_cast<float>(r) * 2.f * kPi / 32767.f);
    }
  RefinableObj::RandomizeConfiguration();
  // Orientation values given limits are drawn one by one.
  NormalizeOrientation();
  DebugExit(4, "Molecule::RandomizeConfiguration():" << mName);
}

void Molecule::GlobalOptRandomMove(float mutationAmplitude, const RefParType* type) {
  if (mRandomMoveIsDone) return;
  if (mConformSearchRunning) {
    // The search moves the four orientation values independently.
    RefinableObj::GlobalOptRandomMove(mutationAmplitude, type);
    NormalizeOrientation();
    return;
  }
  DebugEnter(4, "Molecule::GlobalOptRandomMove():" << mName);
  mClockScatterer.Click();

  // Orientation, on every move: a small turn about a random axis of the
  // molecule's own frame (the positive octant; the signed angle gives both
  // senses).
  {
    const int r1 = VeskRand();
    const int r2 = VeskRand();
    const int r3 = VeskRand();
    const int r4 = VeskRand();
    const float k = 1.9175345e-6f;  // 0.02 pi / 32767
    const float angle = static_cast<float>(2 * r4 - 32767) * k * mutationAmplitude;
    const Quaternion q = Quaternion::RotationQuaternion(
        angle, static_cast<float>(r3), static_cast<float>(r2), static_cast<float>(r1));
    mOrientation *= q;
    mOrientation.Normalize();
    // The turn ignores whether the orientation parameters are fixed.
    NoteFixedParsDisplaced(gRefParTypeOrientation);
    mOrientationClock.Click();
  }

  // Translation (sets the move-done flag; the conformation trials clear it).
  if (GetRefParTypeTranslation()->IsDescendantFromOrSameAs(type))
    RefinableObj::GlobalOptRandomMove(mutationAmplitude, gRefParTypeTranslation);

  // Conformation: an inner Metropolis loop on the restraint cost.
  if (GetRefParTypeConformation()->IsDescendantFromOrSameAs(type)) {
    SaveRefParSet(mConformParamSet);
    const float cost0 = GetLogLikelihood();
    for (int trial = 1;; ++trial) {
      mRandomMoveIsDone = false;
      const std::list<RotorGroup>* lists[2] = {&mBondRotorGroups, &mChainRotorGroups};
      for (const std::list<RotorGroup>* list : lists)
        for (const RotorGroup& g : *list) {
          const int r = VeskRand();
          if (r % 2 == 1) {
            const int r2 = VeskRand();
            const float angle = static_cast<float>(2 * r2 - 32767) * kPi * 0.04f / 32767.f *
                                mutationAmplitude;
            RotateAtomGroup(*g.mpAtom1, *g.mpAtom2, g.mvRotatedAtomList, angle);
          }
        }
      const int rFlip = VeskRand();
      FlipGroup* flip = nullptr;
      if (rFlip % 20 == 0 && !mFlipGroups.empty()) {
        const int r2 = VeskRand();
        auto g = mFlipGroups.begin();
        std::advance(g, static_cast<long>(r2) % static_cast<long>(mFlipGroups.size()));
        flip = &*g;
        FlipAtomGroup(*g);
      }
      RefinableObj::GlobalOptRandomMove(0.2f, gRefParTypeConformation);
      mAtomPositionClock.Click();
      ++mConformTrialCount;
      mOrientation.Normalize();

      const float cost = GetLogLikelihood();
      bool keep = cost < cost0;
      if (!keep) {
        const int r = VeskRand();
        const double u = (static_cast<double>(r) + 1.0) / 32767.0;
        keep = std::log(u) < -(cost - cost0) / mRandomConformChangeTemp;
      }
      if (keep) {
        if (flip != nullptr) ++flip->mNbAccept;
        break;
      }
      // Rejected: back to the start of the step, fixed coordinates too
      // (the rotations and flips move every atom of a group and note the
      // fixed ones as displaced).
      RestoreRefParSet(mConformParamSet);
      mAtomPositionClock.Click();
      if (trial > 20) break;
    }
    ++mConformMoveCount;

    if (mConformTrialCount >= 1000) {
      const double rate =
          static_cast<double>(mConformMoveCount) / static_cast<double>(mConformTrialCount);
      if (rate < 0.2) {
        std::cout << "mRandomConformChangeTemp=" << mRandomConformChangeTemp << std::endl;
        RestraintStatus(std::cout);
        mRandomConformChangeTemp *= 2.f;
      }
      if (rate < 0.65) {
        std::cout << "mRandomConformChangeTemp=" << mRandomConformChangeTemp << std::endl;
        RestraintStatus(std::cout);
        mRandomConformChangeTemp = static_cast<float>(mRandomConformChangeTemp * 1.3);
      }
      if (mRandomConformChangeTemp > 0.1) {
        if (rate > 0.75) {
          RestraintStatus(std::cout);
          mRandomConformChangeTemp =
              static_cast<float>(mRandomConformChangeTemp * 0.7692307692307692);
          std::cout << "mRandomConformChangeTemp=" << mRandomConformChangeTemp << std::endl;
        }
        if (rate > 0.9) {
          RestraintStatus(std::cout);
          mRandomConformChangeTemp = static_cast<float>(mRandomConformChangeTemp * 0.5);
          std::cout << "mRandomConformChangeTemp=" << mRandomConformChangeTemp << std::endl;
        }
      }
      mConformTrialCount = 0;
      mConformMoveCount = 0;
    }
  }

  // Now and then the atoms' centroid is brought back onto the centre.
  if (VeskRand() % 100 == 0 && !mAtomList.empty()) {
    float sx = 0.f, sy = 0.f, sz = 0.f;
    for (const MolAtom* a : mAtomList) {
      sx += a->GetX();
      sy += a->GetY();
      sz += a->GetZ();
    }
    const float nb = static_cast<float>(mAtomList.size());
    sx /= nb;
    sy /= nb;
    sz /= nb;
    for (MolAtom* a : mAtomList) {
      a->X() -= sx;
      a->Y() -= sy;
      a->Z() -= sz;
    }
    NoteFixedParsDisplaced(gRefParTypeConformation);
  }
  mRandomMoveIsDone = true;
  DebugExit(4, "Molecule::GlobalOptRandomMove():" << mName);
}

}  // namespace Varnex
