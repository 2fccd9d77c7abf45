/*
 * Reads the input as a run of XML tags and hands each start tag it knows to the matching object of
 * one World, which lasts for the whole input, so a later element meets what an earlier one left.
 * PickTarget turns a tag into a Target of three closures. ReadStream takes the object's XML, runs
 * the read, and then either compares the XML after a failure or feeds the accepted object's XML to
 * a fresh object. The closures refer into the World, so a Target must not outlive it. A broken
 * rule ends in Fail, which does not return.
 */
#include "fuzz/model_fuzz_input.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/VarnexException.h"
#include "core/XMLVeskTag.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/small_object.h"
#include "model/Crystal.h"
#include "model/Molecule.h"
#include "model/Quaternion.h"
#include "model/ScatteringPower.h"
#include "model/ScatteringPowerSphere.h"
#include "optim/GlobalOptimObj.h"

namespace DrelTest {

namespace {

using Varnex::XMLVeskTag;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  FuzzFail("fuzz_model", what, detail);
}

template <class T>
std::string Xml(const T& obj) {
  std::ostringstream os;
  obj.XMLOutput(os, 0);
  return os.str();
}

// The objects the elements are read into, each with content of its own so
// that a reader that changes it before failing is seen.
struct World {
  World() : crystal(10.f, 11.f, 12.f, "P1") {
    crystal.SetName("FuzzCrystal");
    // The powers must be in the crystal before Fill runs, because Fill looks them up by name.
    for (const char* s : {"C", "O", "H"})
      crystal.AddScatteringPower(new Varnex::ScatteringPowerAtom(s, s, 1.f));
    molecule = new Varnex::Molecule(crystal, "FuzzMolecule");
    crystal.AddScatterer(molecule);
    Fill(*molecule);
    sphere.SetName("kept");
    sphere.GetPar("Radius")->SetValue(4.5f);
    sphere.GetPar("Biso")->SetIsFixed(false);
    sphere.SetColour(0.9f, 0.8f, 0.7f);
    opt.AddRefinableObj(crystal);
    opt.SetAlgorithmParallTempering(2, 7.f, 0.7f, 1, 6.f, 0.6f);
    // Differs from the 0.25 that a new SmallObj starts with, so a reader that resets x is noticed.
    small.GetPar("x")->SetValue(0.75f);
  }
  void Fill(Varnex::Molecule& mol) {
    const Varnex::ScatteringPower* c = &crystal.GetScatteringPower("C");
    mol.AddAtom(0.f, 0.f, 0.f, c, "C1");
    mol.AddAtom(1.5f, 0.f, 0.f, c, "C2");
    mol.AddAtom(1.5f, 1.5f, 0.f, &crystal.GetScatteringPower("O"), "O1");
    // Atoms are fetched by index, so they must be added first: 0 is C1, 1 is C2, 2 is O1. The bond
    // length of 1.5 is the distance from C1 to C2.
    mol.AddBond(mol.GetAtom(0), mol.GetAtom(1), 1.5f, 0.01f, 0.05f, 1.f);
    mol.AddBondAngle(mol.GetAtom(0), mol.GetAtom(1), mol.GetAtom(2), 1.9f, 0.01f, 0.05f);
    mol.SetX(0.25f);
  }

  // Members are destroyed in reverse order, so opt, which was given the crystal, goes before the
  // crystal does. Keep the crystal declared first.
  Varnex::Crystal crystal;  // owns the molecule and the powers
  Varnex::Molecule* molecule = nullptr;
  Varnex::ScatteringPowerSphere sphere;
  Varnex::MonteCarloObj opt{std::string("FuzzOpt")};
  SmallObj small;
  // Four components of 0.5 already have norm 1, as 4 * 0.25 = 1.
  Varnex::Quaternion quaternion{0.5f, 0.5f, 0.5f, 0.5f, true};
};

// One reader: reads the element behind its start tag into its object; the
// object's XML; and a read of such a text into a fresh object.
struct Target {
  std::function<void(std::istream&, const XMLVeskTag&)> read;
  std::function<std::string()> xml;
  std::function<void(const std::string&)> readBack;
};

// Reads the element of `text` (start tag first) into `obj`.
template <class T>
void ReadText(T& obj, const std::string& text) {
  std::istringstream is(text);
  // Takes the start tag off the stream, since XMLInput expects to begin just behind it.
  XMLVeskTag start(is);
  obj.XMLInput(is, start);
}

template <class T, class Fresh>
Target ObjectTarget(T& obj, Fresh fresh) {
  // The object is captured by reference and must outlive the Target, while the factory is copied
  // in. The factory runs once per read-back, so no read-back sees what another one left.
  return {[&obj](std::istream& is, const XMLVeskTag& s) { obj.XMLInput(is, s); },
          [&obj] { return Xml(obj); },
          [fresh](const std::string& text) {
            auto other = fresh();
            ReadText(*other, text);
          }};
}

// "Par" and "Option" are read by the small object's parameter or option of
// that "Name"; the whole small object is written and read back.
bool SmallObjTarget(SmallObj& small, const XMLVeskTag& tag, Target& t) {
  std::string name;
  for (int i = 0; i < tag.GetNbAttribute(); ++i)
    if (tag.GetAttributeName(i) == "Name") {
      // The first "Name" decides; later ones are ignored.
      name = tag.GetAttributeValue(i);
      break;
    }
  std::function<void(std::istream&, const XMLVeskTag&)> read;
  if (tag.GetName() == "Par") {
    Varnex::RefinablePar* par = small.GetPar(name);
    // An unknown name gives no target, and ReadStream then passes over the tag.
    if (par == nullptr) return false;
    read = [par](std::istream& is, const XMLVeskTag& s) { par->XMLInput(is, s); };
  } else {
    if (name != small.mOption.GetName()) return false;
    read = [&small](std::istream& is, const XMLVeskTag& s) { small.mOption.XMLInput(is, s); };
  }
  t = ObjectTarget(small, [] { return std::make_unique<SmallObj>(); });
  // Only the read is narrowed to the one parameter or option. The XML and the read-back still
  // cover the whole object, so a change to a neighbouring parameter shows as well.
  t.read = read;
  return true;
}

// Returns false, with t left as it was, for a tag that no object here reads. The fresh molecule is
// built on the World's own crystal, so the power names in the written text can be found there.
bool PickTarget(World& w, const XMLVeskTag& tag, Target& t) {
  const std::string& name = tag.GetName();
  if (name == "Par" || name == "Option") return SmallObjTarget(w.small, tag, t);
  if (name == "Quaternion")
    t = ObjectTarget(w.quaternion, [] { return std::make_unique<Varnex::Quaternion>(); });
  else if (name == "ScatteringPowerSphere")
    t = ObjectTarget(w.sphere, [] { return std::make_unique<Varnex::ScatteringPowerSphere>(); });
  else if (name == "Molecule")
    t = ObjectTarget(*w.molecule,
                     [&w] { return std::make_unique<Varnex::Molecule>(w.crystal, ""); });
  else if (name == "GlobalOptimObj")
    t = ObjectTarget(w.opt, [] { return std::make_unique<Varnex::MonteCarloObj>(true); });
  else
    return false;
  return true;
}

// Compares written XML, so a change counts only if it shows in the object's output.
template <class E>
void CheckUnchanged(const Target& t, const std::string& before, const E& e) {
  const std::string after = t.xml();
  if (after != before)
    Fail("a failed read changed the object",
         std::string(e.what()) + "\n-- before:\n" + before + "-- after:\n" + after);
}

void ReadStream(World& w, std::istream& is) {
  XMLVeskTag tag;
  while (is >> tag) {
    if (tag.IsEndTag()) continue;
    Target t;
    // Only the tag itself is passed over. The children of an unknown element come up as the next
    // tags, so a Molecule inside some other element is still read.
    if (!PickTarget(w, tag, t)) continue;
    const std::string before = t.xml();
    // Both kinds of refusal are handled alike. Another exception is not caught here, and
    // FuzzModelInput lets through everything but XMLInputError, so it leaves the fuzz entry.
    try {
      t.read(is, tag);
    } catch (const Varnex::XMLInputError& e) {
      CheckUnchanged(t, before, e);
      return;  // the stream stands somewhere inside the element
    } catch (const Varnex::VarnexException& e) {
      CheckUnchanged(t, before, e);
      return;
    }
    const std::string written = t.xml();
    // This text comes from the object itself, so an error here is never the input's fault. Without
    // this catch an XMLInputError would reach FuzzModelInput and pass for malformed input.
    try {
      t.readBack(written);
    } catch (const std::exception& e) {
      Fail("an object's own output does not read back", std::string(e.what()) + "\n" + written);
    }
  }
}

}  // namespace

void FuzzModelInput(const std::uint8_t* data, std::size_t size) {
  // Declared before the World so that it is still in force while the World is built and destroyed.
  FuzzQuiet quiet;
  World world;
  // The explicit size keeps zero bytes inside the input.
  std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
  try {
    ReadStream(world, is);
  } catch (const Varnex::XMLInputError&) {
    // A malformed tag between the elements.
  }
}

}  // namespace DrelTest
