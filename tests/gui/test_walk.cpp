// End to end through the real windows, as a new user works: walk A builds a
// problem from nothing, walk B loads the shipped example, looks at it, runs,
// stops, solves, saves and reloads. Menu items are found by their labels and
// posted as the events a click produces, dialogs are answered with
// wxTEST_DIALOG, every wait polls a condition with a deadline, and each step
// writes a PNG to the build tree (DREL_SHOTS_DIR/walk).
#include <wx/notebook.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "core/Hooks.h"
#include "core/Random.h"
#include "core/Trace.h"
#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "drel_start.h"
#include "gui/GuiHooks.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "gui/wxGlobalOptimObj.h"
#include "gui/wxPowderPattern.h"
#include "gui/wxPowderPatternComponents.h"
#include "gui/wxPowderPatternGraph.h"
#include "gui/wxRefinableObj.h"
#include "gui/wxScatteringPower.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "io/XMLVeskFile.h"
#include "model/Atom.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"
#include "optim/GlobalOptimObj.h"
#include "support/solve_problems.h"
#include "walk_table.h"
#include "zro2_structure.h"

using namespace Varnex;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;
using DrelWalk::kWindowWait;

namespace {

const std::string kExample = std::string(DREL_SOURCE_DIR) + "/examples/zro2.xml";

// The walks' pictures: in the build tree, never in the checkout.
std::string Shot(wxWindow& w, const std::string& name) {
  const std::string folder = std::string(DREL_SHOTS_DIR) + "/walk";
  std::filesystem::create_directories(folder);
  setenv("DREL_GUI_SHOTS", folder.c_str(), 1);
  // A screen grab shows what has been painted: let the toolkit paint.
  w.Refresh();
  YieldUntil([] { return false; }, 0.3);
  return DrelGuiTest::SaveScreenshot(w, name + ".png");
}

// The 3D view as it draws (read before the swap) to a PNG; the pixels, RGB
// rows from the top.
std::vector<unsigned char> ViewShot(WXGLCrystalCanvas& view, const std::string& name) {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb = view.RenderToPixels(w, h);
  EXPECT_FALSE(rgb.empty());
  if (rgb.empty()) return rgb;
  wxImage image(w, h);
  for (int j = 0; j < h; ++j)  // GL rows start at the bottom
    for (int i = 0; i < w; ++i) {
      const unsigned char* p = &rgb[3 * ((h - 1 - j) * w + i)];
      image.SetRGB(i, j, p[0], p[1], p[2]);
    }
  const std::string folder = std::string(DREL_SHOTS_DIR) + "/walk";
  std::filesystem::create_directories(folder);
  image.SaveFile(wxString::FromUTF8(folder + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
  return rgb;
}

// Pixels whose red stands out (the O atoms) and light grey ones (Zr).
struct Colours {
  int red = 0, light = 0;
};
Colours CountColours(const std::vector<unsigned char>& rgb) {
  Colours c;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    if (r > 60 && r > g + 40 && r > b + 40) ++c.red;
    if (r > 120 && std::abs(r - g) < 30 && std::abs(r - b) < 30) ++c.light;
  }
  return c;
}

void ViewMouse(WXGLCrystalCanvas& view, wxEventType type, int x, int y, bool left) {
  wxMouseEvent event(type);
  event.SetEventObject(&view);
  event.SetPosition(wxPoint(x, y));
  event.SetLeftDown(left);
  view.GetEventHandler()->ProcessEvent(event);
  Flush();
}

// The profile graph as OnPaint draws it, through a memory DC, to a PNG.
wxImage GraphShot(WXPowderPatternGraph& graph, const std::string& name) {
  const wxSize size = graph.GetSize();
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC dc(bitmap);
    graph.Render(dc, size.x, size.y);
  }
  const std::string folder = std::string(DREL_SHOTS_DIR) + "/walk";
  std::filesystem::create_directories(folder);
  bitmap.SaveFile(wxString::FromUTF8(folder + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
  return bitmap.ConvertToImage();
}

long CountExact(const wxImage& image, unsigned char r, unsigned char g, unsigned char b) {
  const unsigned char* p = image.GetData();
  long n = 0;
  for (long i = 0, end = static_cast<long>(image.GetWidth()) * image.GetHeight(); i < end; ++i, p += 3)
    if (p[0] == r && p[1] == g && p[2] == b) ++n;
  return n;
}

void GraphMouse(WXPowderPatternGraph& graph, wxEventType type, int x, int y, bool left) {
  wxMouseEvent event(type);
  event.SetEventObject(&graph);
  event.SetPosition(wxPoint(x, y));
  event.SetLeftDown(left);
  graph.GetEventHandler()->ProcessEvent(event);
  Flush();
}

// How far the calculated curve is from the observed one: sum |obs - calc|
// over sum obs, on what the graph holds.
double Mismatch(const PowderGraphModel& m) {
  double diff = 0, total = 0;
  for (std::size_t i = 0; i < m.Obs().size() && i < m.Calc().size(); ++i) {
    diff += std::abs(m.Obs()[i] - m.Calc()[i]);
    total += std::abs(m.Obs()[i]);
  }
  return total > 0 ? diff / total : 1;
}

template <class W>
void FindAll(wxWindow* w, std::vector<W*>& found) {
  if (auto* x = dynamic_cast<W*>(w)) found.push_back(x);
  for (wxWindow* child : w->GetChildren()) FindAll(child, found);
}

// The panel of a library object, or a failure.
template <class Panel = WXRefinableObj>
Panel& PanelOfObj(const RefinableObj& obj) {
  Panel* p = PanelOf<Panel>(obj);
  EXPECT_NE(p, nullptr) << obj.GetName();
  if (p == nullptr) throw std::runtime_error("no panel for " + obj.GetName());
  return *p;
}

// Types a value into the field of parameter `name` of obj, in obj's panel
// (or any window around it), as a user does: the text, then Return.
void TypePar(wxWindow& where, RefinableObj& obj, const std::string& name, const std::string& text) {
  RefinablePar& par = *obj.GetPar(name);
  std::vector<WXFieldRefPar*> fields;
  FindAll(&where, fields);
  for (WXFieldRefPar* f : fields)
    if (&f->GetPar() == &par) {
      DrelGuiTest::EnterText(*f->GetTextCtrl(), text);
      Flush();
      return;
    }
  ADD_FAILURE() << "no field for " << obj.GetName() << "." << name;
}

void TypeName(WXVeskObj& panel, const std::string& text) {
  ASSERT_NE(panel.GetNameField(), nullptr);
  DrelGuiTest::EnterText(*panel.GetNameField()->GetTextCtrl(), text);
  Flush();
}

bool Choose(WXRefinableObj& panel, const std::string& label) {
  return DrelGuiTest::ChooseMenuItem(*panel.GetMenuBar(), label);
}

// Clicks the menu-bar button labelled `button` with the real mouse and, in
// the popup menu it opens, moves down `downs` items and presses Return, all
// through the X server. The menu's first row is its title, so the first
// item is two rows down.
bool RealPopupChoice(WXVeskMenuBar& bar, const std::string& button, int downs) {
  std::vector<wxButton*> buttons;
  FindAll(&bar, buttons);
  wxButton* target = nullptr;
  for (wxButton* b : buttons)
    if (b->GetLabel().utf8_string() == button) target = b;
  if (target == nullptr) return false;
  wxGetTopLevelParent(target)->Raise();
  Flush();
  // The keys go once the menu is open (its own loop runs then), however long
  // the machine takes to show it.
  bool opened = false, sent = false;
  auto onOpen = [&opened](wxMenuEvent& e) {
    opened = true;
    e.Skip();
  };
  bar.Bind(wxEVT_MENU_OPEN, onOpen);
  wxTimer keys;
  keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!opened || sent) return;
    sent = true;
    keys.Stop();
    wxUIActionSimulator sim;
    for (int i = 0; i < downs; ++i) sim.Char(WXK_DOWN);
    sim.Char(WXK_RETURN);
  });
  keys.Start(100);
  wxUIActionSimulator sim;
  sim.MouseMove(target->GetScreenRect().GetPosition() + wxPoint(8, 8));
  Flush();
  sim.MouseClick();
  const bool done = YieldUntil([&] { return sent; }, 30);
  keys.Stop();
  bar.Unbind(wxEVT_MENU_OPEN, onOpen);
  YieldUntil([] { return false; }, 0.3);
  return done;
}

// Picks entry `index` of a chooser.
class Pick : public wxExpectModalBase<wxSingleChoiceDialog, Pick> {
 public:
  explicit Pick(int index) : mIndex(index) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* d) const override {
    d->SetSelection(mIndex);
    return wxID_OK;
  }

 private:
  int mIndex;
};

// The last object of a registry.
template <class T>
T& Last(ObjRegistry<T>& r) {
  EXPECT_GT(r.GetNb(), 0);
  return r.GetObj(r.GetNb() - 1);
}

// What a user means by "the same problem": names, cell, space group, powers,
// atoms, radiation and the phase's profile, as text to the file's precision.
using Problem = std::map<std::string, std::string>;

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

void Pars(const RefinableObj& o, const std::string& prefix, std::initializer_list<const char*> names,
          Problem& out) {
  for (const char* n : names) {
    const RefinablePar* par = o.GetPar(n);
    out[prefix + n] = par ? Num(par->GetHumanValue()) : "missing";
  }
}

void Options(const RefinableObj& o, const std::string& prefix, Problem& out) {
  for (int i = 0; i < o.GetNbOption(); ++i) {
    const RefObjOpt& opt = o.GetOption(i);
    out[prefix + opt.GetName()] = opt.GetChoiceName(opt.GetChoice());
  }
}

Problem DescribeAll() {
  Problem p;
  for (int i = 0; i < gCrystalRegistry.GetNb(); ++i) {
    const Crystal& c = gCrystalRegistry.GetObj(i);
    const std::string k = "crystal " + c.GetName() + ".";
    p[k + "group"] = c.GetSpaceGroup().GetName();
    Pars(c, k, {"a", "b", "c", "alpha", "beta", "gamma"}, p);
    const auto& powers = c.GetScatteringPowerRegistry();
    for (int j = 0; j < powers.GetNb(); ++j) {
      const ScatteringPower& sp = powers.GetObj(j);
      p[k + "power " + sp.GetName() + ".symbol"] = sp.GetSymbol();
      Pars(sp, k + "power " + sp.GetName() + ".", {"Biso"}, p);
    }
    for (int j = 0; j < c.GetNbScatterer(); ++j) {
      const Scatterer& s = c.GetScatt(j);
      const std::string a = k + "atom " + std::to_string(j) + " " + s.GetName() + ".";
      if (auto* atom = dynamic_cast<const Atom*>(&s))
        p[a + "power"] = atom->GetScatteringPower() ? atom->GetScatteringPower()->GetName() : "none";
      Pars(s, a, {"x", "y", "z"}, p);
      p[a + "occupancy"] = Num(s.GetOccupancy());
    }
  }
  for (int i = 0; i < gPowderPatternRegistry.GetNb(); ++i) {
    const PowderPattern& pp = gPowderPatternRegistry.GetObj(i);
    const std::string k = "pattern " + pp.GetName() + ".";
    Options(pp.GetRadiation(), k + "radiation.", p);
    Pars(pp.GetRadiation(), k + "radiation.", {"Wavelength"}, p);
    p[k + "points"] = std::to_string(pp.GetNbPoints());
    for (int j = 0; j < pp.GetNbPowderPatternComponent(); ++j) {
      const PowderPatternComponent& comp = pp.GetPowderPatternComponent(j);
      const std::string c = k + "component " + std::to_string(j) + " " + comp.GetName() + ".";
      p[c + "class"] = comp.GetClassName();
      if (auto* phase = dynamic_cast<const PowderPatternDiffraction*>(&comp)) {
        p[c + "crystal"] = phase->GetCrystal() ? phase->GetCrystal()->GetName() : "none";
        Options(*phase, c, p);
        Pars(*phase, c, {"U", "V", "W", "Eta0", "Eta1"}, p);
      }
    }
  }
  return p;
}

// Keeps what is written to std::cout, from any thread (the worker writes its
// start and end lines there), and passes it on.
class ConsoleTap : public std::streambuf {
 public:
  ConsoleTap() : mpOld(std::cout.rdbuf(this)) {}
  ~ConsoleTap() override { std::cout.rdbuf(mpOld); }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mText;
  }

 protected:
  int overflow(int c) override {
    if (c == EOF) return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    mText.push_back(static_cast<char>(c));
    return mpOld->sputc(static_cast<char>(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mText.append(s, static_cast<std::size_t>(n));
    return mpOld->sputn(s, n);
  }

 private:
  std::streambuf* mpOld;
  std::mutex mMutex;
  std::string mText;
};

// Answers a text question with a value.
class TextAnswer : public wxExpectModalBase<wxTextEntryDialog, TextAnswer> {
 public:
  explicit TextAnswer(std::string value) : mValue(std::move(value)) {}

 protected:
  int OnInvoked(wxTextEntryDialog* d) const override {
    d->SetValue(wxString::FromUTF8(mValue));
    return wxID_OK;
  }

 private:
  std::string mValue;
};

// Picks the entry labelled `label` of a chooser.
class PickLabel : public wxExpectModalBase<wxSingleChoiceDialog, PickLabel> {
 public:
  explicit PickLabel(std::string label) : mLabel(std::move(label)) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* d) const override {
    std::vector<wxListBox*> lists;
    FindAll(d, lists);
    if (lists.size() == 1)
      for (unsigned i = 0; i < lists[0]->GetCount(); ++i)
        if (Matches(lists[0]->GetString(i).utf8_string())) {
          d->SetSelection(static_cast<int>(i));
          return wxID_OK;
        }
    std::string all;
    if (lists.size() == 1)
      for (unsigned i = 0; i < lists[0]->GetCount(); ++i) all += "[" + lists[0]->GetString(i).utf8_string() + "]";
    ADD_FAILURE() << "no entry " << mLabel << " in " << all;
    return wxID_CANCEL;
  }

 private:
  // The entry is the name, or ends with it after a class name and a colon.
  bool Matches(const std::string& entry) const {
    if (entry == mLabel) return true;
    return entry.size() > mLabel.size() && entry.compare(entry.size() - mLabel.size(), mLabel.size(), mLabel) == 0 &&
           entry[entry.size() - mLabel.size() - 1] == ':';
  }
  std::string mLabel;
};

// Answers the "Goal Cost" question with a value.
class GoalCost : public wxExpectModalBase<wxTextEntryDialog, GoalCost> {
 public:
  explicit GoalCost(std::string value) : mValue(std::move(value)) {}

 protected:
  int OnInvoked(wxTextEntryDialog* d) const override {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Goal Cost");
    d->SetValue(wxString::FromUTF8(mValue));
    return wxID_OK;
  }

 private:
  std::string mValue;
};

// With the crystal's atoms put at the known answer, then back where they
// were: the cost as a run scores it (the scoring a run's goal is compared
// with) and, exact, the pattern's Rwp.
float CostAtAnswer(OptimizationObj& opt, Crystal& crystal, float& rwp) {
  std::vector<std::array<float, 3>> kept;
  for (int i = 0; i < crystal.GetNbScatterer(); ++i) {
    Scatterer& s = crystal.GetScatt(i);
    kept.push_back({s.GetX(), s.GetY(), s.GetZ()});
    for (const DrelExample::Site& site : DrelExample::kSites)
      if (s.GetName() == site.name) {
        s.SetX(site.x);
        s.SetY(site.y);
        s.SetZ(site.z);
      }
  }
  opt.GetLogLikelihood();
  rwp = gPowderPatternRegistry.GetObj(0).GetRw();
  const float cost = DrelTest::CostAsRun(opt);
  for (int i = 0; i < crystal.GetNbScatterer(); ++i) {
    crystal.GetScatt(i).SetX(kept[i][0]);
    crystal.GetScatt(i).SetY(kept[i][1]);
    crystal.GetScatt(i).SetZ(kept[i][2]);
  }
  return cost;
}

// The shipped checker on a saved file: 0 solved, 1 not solved, 2 unreadable.
int RunChecker(const std::string& file, std::string* verdict = nullptr) {
  const std::string out = "checker.out";
  const std::string command = std::string("\"") + DREL_CHECKER + "\" \"" + file + "\" > " + out + " 2>&1";
  const int status = std::system(command.c_str());
  if (verdict) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    *verdict = ss.str();
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DREL_SEED", "7", 1);
    SetRandomSeed(7);
  }
  void TearDown() override {
    DeleteAllObjects();
    DrelGuiTest::CloseMainWindow();
    gDebugLevel = 11;
    gDebugLevelActive = 11;
  }

  // Drel's entry with these options, as the program starts it; the about
  // box is answered and kept.
  WXVeskMainFrame& Start(std::vector<std::string> options = {}) {
    WXVeskMainFrame& frame = *DrelGuiTest::StartDrel(std::move(options), mAbout);
    frame.SetSize(1000, 800);
    Flush();
    return frame;
  }

  void Command(WXVeskMainFrame& frame, const std::string& label) {
    wxCommandEvent event(wxEVT_MENU, MainFrameMenuId(label));
    ASSERT_NE(event.GetId(), wxID_NONE) << label;
    frame.GetEventHandler()->ProcessEvent(event);
    Flush();
  }

  std::string mAbout;
};

TEST_F(Walk, A_FromNothingToAProblem) {
  // 1. Start: the about box once, the four pages, the welcome.
  WXVeskMainFrame& frame = Start();
  EXPECT_NE(mAbout.find("Drel"), std::string::npos) << mAbout;
  wxNotebook* nb = frame.GetNotebook();
  ASSERT_EQ(nb->GetPageCount(), 4u);
  EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0).utf8_string(), "Welcome to Varnex++!");
  Shot(frame, "a1-start");

  // 2. New Crystal: its name, cell and space group typed into its panel;
  // the powers and the atoms added from its menus and filled in.
  Command(frame, "New Crystal");
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  Crystal& crystal = Last(gCrystalRegistry);
  WXCrystal& cp = PanelOfObj<WXCrystal>(crystal);
  nb->SetSelection(0);
  // The name typed for real, keys through the X server.
  wxTextCtrl& nameCtrl = *cp.GetNameField()->GetTextCtrl();
  nameCtrl.SelectAll();
  ASSERT_TRUE(DrelGuiTest::TypeReally(nameCtrl, "ZrO2"));
  wxUIActionSimulator().Char(WXK_RETURN);
  EXPECT_TRUE(YieldUntil([&] { return crystal.GetName() == "ZrO2"; }, kWindowWait)) << crystal.GetName();
  DrelGuiTest::EnterText(*cp.GetSpaceGroupField()->GetTextCtrl(), "P 1 21/c 1");
  Flush();
  TypePar(cp, crystal, "a", "5.1505");
  TypePar(cp, crystal, "b", "5.2116");
  TypePar(cp, crystal, "c", "5.3173");
  TypePar(cp, crystal, "beta", "99.23");
  struct PowerRow { const char* name; const char* biso; };
  bool first = true;
  for (PowerRow p : {PowerRow{"Zr", "0.4"}, PowerRow{"O", "0.6"}}) {
    const int before = crystal.GetScatteringPowerRegistry().GetNb();
    if (first) {
      // The one real popup of this walk.
      ASSERT_TRUE(RealPopupChoice(*cp.GetMenuBar(), "Scatterers", 2));
      first = false;
    } else {
      ASSERT_TRUE(Choose(cp, "Add Atomic Scattering Power"));
    }
    ASSERT_TRUE(YieldUntil([&] { return crystal.GetScatteringPowerRegistry().GetNb() == before + 1; }, kWindowWait));
    ScatteringPower& power = Last(crystal.GetScatteringPowerRegistry());
    auto& pp = PanelOfObj<WXScatteringPowerAtom>(power);
    TypeName(pp, p.name);
    DrelGuiTest::EnterText(*pp.GetSymbolField()->GetTextCtrl(), p.name);
    Flush();
    TypePar(cp, power, "Biso", p.biso);
  }
  struct AtomRow { const char* name; int power; const char *x, *y, *z; };
  for (AtomRow a : {AtomRow{"Zr", 0, "0.5", "0.5", "0.5"}, AtomRow{"O1", 1, "0.1", "0.1", "0.9"},
                    AtomRow{"O2", 1, "0.8", "0.6", "0.3"}}) {
    wxTEST_DIALOG(ASSERT_TRUE(Choose(cp, "Add Atom")), Pick(a.power));
    Scatterer& atom = Last(crystal.GetScattererRegistry());
    TypeName(PanelOfObj(atom), a.name);
    TypePar(cp, atom, "x", a.x);
    TypePar(cp, atom, "y", a.y);
    TypePar(cp, atom, "z", a.z);
  }
  EXPECT_EQ(crystal.GetName(), "ZrO2");
  EXPECT_EQ(crystal.GetSpaceGroup().GetName(), "P 1 21/c 1");
  EXPECT_NEAR(crystal.LatticePar(4) * 180 / M_PI, 99.23, 1e-3);
  ASSERT_EQ(crystal.GetNbScatterer(), 3);
  EXPECT_EQ(crystal.GetScatt(2).GetName(), "O2");
  EXPECT_NEAR(crystal.GetScatt(2).GetX(), 0.8, 1e-6);
  EXPECT_EQ(cp.GetSpaceGroupField()->GetTextCtrl()->GetValue().utf8_string(), "P 1 21/c 1");
  nb->SetSelection(0);
  Flush();
  // Scrolled to the last atom, which the start size does not show.
  if (auto* page = dynamic_cast<wxScrolledWindow*>(nb->GetPage(0))) {
    page->Scroll(0, page->GetVirtualSize().y);
    Flush();
  }
  Shot(frame, "a2-crystal");

  // 3. New PowderPattern: the example's pattern imported from its text
  // file, X-rays of 1.5406 A, an interpolated background with its points
  // and a crystalline phase of the crystal; the figures of merit follow.
  const std::string examples = std::string(DREL_SOURCE_DIR) + "/examples/";
  Command(frame, "New PowderPattern");
  ASSERT_EQ(gPowderPatternRegistry.GetNb(), 1);
  PowderPattern& pattern = gPowderPatternRegistry.GetObj(0);
  auto& pp = PanelOfObj<WXPowderPattern>(pattern);
  nb->SetSelection(1);
  TypeName(pp, "ZrO2 Cu Ka1");
  wxTEST_DIALOG(ASSERT_TRUE(Choose(pp, "Import 2Theta-Obs-Sigma Pattern")),
                DrelGuiTest::AnswerFile(examples + "zro2.xy"));
  EXPECT_EQ(pattern.GetNbPoints(), DrelExample::kNbPoint);
  ASSERT_TRUE(Choose(pp, "X-Rays"));
  wxTEST_DIALOG(ASSERT_TRUE(Choose(pp, "Monochromatic Wavelength")), TextAnswer("1.5406"));
  ASSERT_TRUE(Choose(pp, "Add Interpolated Background"));
  ASSERT_EQ(pattern.GetNbPowderPatternComponent(), 1);
  PowderPatternComponent& background = pattern.GetPowderPatternComponent(0);
  auto& bp = PanelOfObj<WXPowderPatternBackground>(background);
  TypeName(bp, "ZrO2 background");
  wxTEST_DIALOG(ASSERT_TRUE(Choose(bp, "Import")),
                DrelGuiTest::AnswerFile(examples + "zro2-background.txt"));
  wxTEST_DIALOG(ASSERT_TRUE(Choose(pp, "Add Crystalline Phase")), PickLabel("ZrO2"));
  ASSERT_EQ(pattern.GetNbPowderPatternComponent(), 2);
  PowderPatternComponent& phase = pattern.GetPowderPatternComponent(1);
  auto& php = PanelOfObj<WXPowderPatternDiffraction>(phase);
  TypeName(php, "ZrO2 phase");
  TypePar(php, phase, "W", "0.0064");
  TypePar(php, phase, "Eta0", "0.5");
  pp.VeskUpdate();
  Flush();
  EXPECT_GT(pp.GetChi2(), 0);
  EXPECT_GT(pp.GetGoF(), 0);
  EXPECT_GT(pp.GetRwp(), 0);
  EXPECT_GT(pp.GetRp(), 0);
  Shot(frame, "a3-pattern");

  // 4. New Monte-Carlo Object, with the crystal and the pattern to optimise.
  Command(frame, "New Monte-Carlo Object");
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  OptimizationObj& opt = gOptimizationObjRegistry.GetObj(0);
  auto* op = dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(opt.WXGet()));
  ASSERT_NE(op, nullptr);
  nb->SetSelection(3);
  TypeName(*op, "ZrO2 search");
  wxTEST_DIALOG(ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*op->GetMenuBar(), "Add object to optimize")),
                PickLabel("ZrO2"));
  wxTEST_DIALOG(ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*op->GetMenuBar(), "Add object to optimize")),
                PickLabel("ZrO2 Cu Ka1"));
  ASSERT_EQ(opt.GetRefinedObjRegistry().GetNb(), 2);
  EXPECT_EQ(op->GetObjectRows().size(), 2u);
  Shot(frame, "a4-optimisation");

  // 5. Save: the file holds the shipped example's problem.
  const std::string saved = (std::filesystem::current_path() / "walk-a.xml").string();
  wxTEST_DIALOG(Command(frame, "Save"), DrelGuiTest::AnswerFile(saved));
  ASSERT_TRUE(std::filesystem::exists(saved));
  DeleteAllObjects();
  Flush();
  ASSERT_TRUE(frame.LoadFile(saved));
  const Problem built = DescribeAll();
  DeleteAllObjects();
  Flush();
  ASSERT_TRUE(frame.LoadFile(kExample));
  EXPECT_EQ(built, DescribeAll());
}

TEST_F(Walk, B_LookRunSolveSaveReload) {
  // 1. Start with the shipped example: its objects in memory.
  WXVeskMainFrame& frame = Start({"-i", kExample});
  ASSERT_EQ(gCrystalRegistry.GetNb(), 1);
  Crystal& crystal = gCrystalRegistry.GetObj(0);
  WXCrystal& cp = PanelOfObj<WXCrystal>(crystal);
  frame.GetNotebook()->SetSelection(0);
  EXPECT_EQ(cp.GetNameField()->GetTextCtrl()->GetValue().utf8_string(), "ZrO2");
  EXPECT_EQ(cp.GetSpaceGroupField()->GetTextCtrl()->GetValue().utf8_string(), "P 1 21/c 1");
  Shot(frame, "b1-example");

  // 2. "3D Display": a frame titled with the crystal, the view centre in
  // its status bar, the powers' colours; a drag turns it and '+' zooms.
  // The one real popup of this walk: the "Display" button clicked through
  // the X server, its menu's item picked with the keys.
  ASSERT_TRUE(RealPopupChoice(*cp.GetMenuBar(), "Display", 2));
  ASSERT_TRUE(YieldUntil([&] { return cp.GetCrystalGL() != nullptr; }, kWindowWait));
  WXGLCrystalCanvas* view = cp.GetCrystalGL();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(YieldUntil([&] { return view->IsShownOnScreen(); }, kWindowWait));
  auto* viewFrame = dynamic_cast<wxFrame*>(view->GetParent());
  ASSERT_NE(viewFrame, nullptr);
  EXPECT_EQ(viewFrame->GetTitle().utf8_string(), "ZrO2");
  EXPECT_EQ(viewFrame->GetStatusBar()->GetStatusText(0).utf8_string(), "Center@(0.500,0.500,0.500)");
  const std::vector<unsigned char> first = ViewShot(*view, "b2-view");
  const Colours colours = CountColours(first);
  EXPECT_GT(colours.red, 50) << "the O atoms, red";
  EXPECT_GT(colours.light, 50) << "the Zr atoms, white";
  int w = 0, h = 0;
  view->GetClientSize(&w, &h);
  ViewMouse(*view, wxEVT_LEFT_DOWN, w / 2, h / 2, true);
  ViewMouse(*view, wxEVT_MOTION, w / 2 + 60, h / 2 + 20, true);
  ViewMouse(*view, wxEVT_LEFT_UP, w / 2 + 60, h / 2 + 20, false);
  const std::vector<unsigned char> turned = ViewShot(*view, "b2-view-turned");
  EXPECT_NE(turned, first) << "the drag turned the crystal";
  const float distance = view->GetDistance();
  DrelGuiTest::SendChar(*view, '+');
  Flush();
  EXPECT_LT(view->GetDistance(), distance);
  EXPECT_NE(ViewShot(*view, "b2-view-zoomed"), turned) << "'+' zoomed in";

  // 3. "Show Graph": observed in cyan, calculated in red; a drag zooms to
  // 10-12 degrees, a double click goes back.
  PowderPattern& shownPattern = gPowderPatternRegistry.GetObj(0);
  auto& pp = PanelOfObj<WXPowderPattern>(shownPattern);
  ASSERT_TRUE(Choose(pp, "Show Graph"));
  WXPowderPatternGraph* graph = pp.GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(YieldUntil([&] { return graph->GetModel().CanDrawCurves(); }, kWindowWait));
  const wxImage plot = GraphShot(*graph, "b3-graph");
  EXPECT_GT(CountExact(plot, 0, 255, 255), 200) << "observed, cyan";
  EXPECT_GT(CountExact(plot, 255, 0, 0), 200) << "calculated, red";
  {
    const PowderGraphModel m = graph->GetModel();
    const int gw = graph->GetSize().x, gh = graph->GetSize().y;
    const long x0 = m.XOf2Theta(10.f, gw), x1 = m.XOf2Theta(12.f, gw);
    const long y0 = m.YOfIntensity(m.MaxIntensity() * 0.9f, gh);
    const long y1 = m.YOfIntensity(m.MaxIntensity() * 0.1f, gh);
    GraphMouse(*graph, wxEVT_LEFT_DOWN, x0, y0, true);
    GraphMouse(*graph, wxEVT_MOTION, x0, y0, true);
    GraphMouse(*graph, wxEVT_MOTION, x1, y1, true);
    GraphMouse(*graph, wxEVT_LEFT_UP, x1, y1, false);
    EXPECT_NEAR(graph->GetModel().Min2Theta(), 10.f, 0.2f);
    EXPECT_NEAR(graph->GetModel().Max2Theta(), 12.f, 0.2f);
    GraphShot(*graph, "b3-graph-zoomed");
    GraphMouse(*graph, wxEVT_LEFT_DCLICK, 100, 100, false);
    EXPECT_NEAR(graph->GetModel().Max2Theta(), 90.f, 0.1f) << "back to the whole pattern";
  }

  // 4. "Randomize Configuration": the atoms go elsewhere and the pattern
  // agrees less than at the answer.
  ASSERT_EQ(gOptimizationObjRegistry.GetNb(), 1);
  OptimizationObj& opt = gOptimizationObjRegistry.GetObj(0);
  auto* op = dynamic_cast<WXMonteCarloObj*>(FromOpaquePanel(opt.WXGet()));
  ASSERT_NE(op, nullptr);
  PowderPattern& pattern = gPowderPatternRegistry.GetObj(0);
  float rwpAnswer = 0;
  const float costAnswer = CostAtAnswer(opt, crystal, rwpAnswer);
  const float norm = pattern.GetChi2LogNorm();
  const float x0 = crystal.GetScatt(0).GetX();
  ASSERT_TRUE(Choose(cp, "Randomize Configuration"));
  EXPECT_NE(crystal.GetScatt(0).GetX(), x0);
  // The crystal's panel updates; the pattern's figures follow on its update.
  pp.VeskUpdate();
  Flush();
  const std::string rwpRandom = DrelWalk::ShownReadout(pp, "Rwp");
  EXPECT_GT(std::strtof(rwpRandom.c_str(), nullptr), rwpAnswer + 0.05f)
      << "the panel's Rwp rises from the answer's " << rwpAnswer;

  // 5. Run with the panel's 100000000 trials: the refined panels stay
  // enabled, the trial count and the view follow the run.
  EXPECT_EQ(op->GetNbTrial(), 100000000);
  ConsoleTap console;
  const std::vector<unsigned char> before = ViewShot(*view, "b5-view-before");
  ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*op->GetMenuBar(), "Run Optimization"));
  ASSERT_TRUE(op->IsRunning());
  EXPECT_TRUE(cp.IsEnabled()) << "the crystal panel stays enabled: viewing works during a run";
  wxTextCtrl& trials = *op->GetNbTrialField()->GetTextCtrl();
  // Each wait ends as soon as its update has come; the deadlines only
  // catch a run that never updates.
  EXPECT_TRUE(YieldUntil([&] { return trials.GetValue() != "100000000"; }, 60))
      << "the trial field follows the run";
  EXPECT_TRUE(YieldUntil([&] { return ViewShot(*view, "b5-view-running") != before; }, 60))
      << "the view follows the run";
  EXPECT_TRUE(YieldUntil([&] { return DrelWalk::ShownReadout(pp, "Rwp") != rwpRandom; }, 60))
      << "Rwp follows the run";
  const std::vector<float> calcBefore = graph->GetModel().Calc();
  EXPECT_TRUE(YieldUntil([&] { return graph->GetModel().Calc() != calcBefore; }, 60))
      << "the graph follows the run";
  GraphShot(*graph, "b5-graph-running");
  EXPECT_NE(console.Text().find("Entering refinement thread"), std::string::npos);
  Shot(frame, "b5-running");

  // 6. Stop: the run ends within 10 s, panels enabled, the trials left shown,
  // the end-of-run file written and loadable.
  ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*op->GetMenuBar(), "Stop Optimization"));
  ASSERT_TRUE(YieldUntil([&] { return !op->IsRunning(); }, 10)) << "the run ends within 10 s";
  EXPECT_TRUE(cp.IsEnabled());
  Flush();
  EXPECT_GT(op->GetNbTrial(), 0);
  EXPECT_EQ(trials.GetValue().utf8_string(), std::to_string(op->GetNbTrial()));
  EXPECT_TRUE(std::filesystem::exists("Drel-LastOptimizationStop.xml"));
  EXPECT_NE(RunChecker("Drel-LastOptimizationStop.xml"), 2) << "the end-of-run file loads";

  // The table of hostile input: each row gives its message and leaves the
  // program usable (the next step works).
  DrelWalk::RunHostileInputTable(frame);
  ASSERT_FALSE(HasFailure()) << "the hostile-input table";
  // The table closed the view and the graph: open them again.
  if (cp.GetCrystalGL() == nullptr) {
    ASSERT_TRUE(Choose(cp, "3D Display"));
  }
  ASSERT_TRUE(YieldUntil([&] { return cp.GetCrystalGL() && cp.GetCrystalGL()->IsShownOnScreen(); }, kWindowWait));
  view = cp.GetCrystalGL();
  if (pp.GetGraph() == nullptr) {
    ASSERT_TRUE(Choose(pp, "Show Graph"));
  }
  graph = pp.GetGraph();
  ASSERT_NE(graph, nullptr);

  // 7. Run to the goal cost N + 1.3 (C_ref - N), C_ref the answer's cost as
  // the run scores it, with negative trials: the checker must accept the
  // structure (up to three tries, each from a Randomize). The seed is set
  // again first, so that the solve starts from the same state whatever the
  // trials of the Stop above. Under the sanitizer a short budget checks
  // only save and reload.
  const float goal = norm + 1.3f * (costAnswer - norm);
  char goalText[32];
  std::snprintf(goalText, sizeof goalText, "%.2f", static_cast<double>(goal));
  SetRandomSeed(7);
  bool solved = false;
  std::string verdict;
  for (int attempt = 0; attempt < 3 && !solved; ++attempt) {
    ASSERT_TRUE(Choose(cp, "Randomize Configuration"));
    // The trial count typed for real, keys through the X server.
    trials.SelectAll();
    ASSERT_TRUE(DrelGuiTest::TypeReally(trials, kSanitized ? "-3000" : "-3000000"));
    wxUIActionSimulator().Char(WXK_RETURN);
    YieldUntil([&] { return op->GetNbTrial() < 0; }, kWindowWait);
    ASSERT_EQ(op->GetNbTrial(), kSanitized ? -3000 : -3000000);
    wxTEST_DIALOG(ASSERT_TRUE(DrelGuiTest::ChooseMenuItem(*op->GetMenuBar(), "Run Optimization")),
                  GoalCost(goalText));
    ASSERT_TRUE(DrelWalk::WaitForRunEnd(*op)) << "the run ends by its goal or its budget";
    Flush();
    if (kSanitized) break;
    EXPECT_GE(op->GetNbTrial(), 0);
    ASSERT_TRUE(frame.SaveFile("walk-b-solved.xml"));
    const float best = DrelTest::CostAsRun(opt);
    solved = RunChecker("walk-b-solved.xml", &verdict) == 0;
    const bool byGoal = op->GetNbTrial() > 0;
    std::printf("walk B try %d: cost %g as the run scores it (goal %g, answer %g), %s: %s\n", attempt + 1,
                static_cast<double>(best), static_cast<double>(goal), static_cast<double>(costAnswer),
                byGoal ? "stopped by the goal" : "budget spent", verdict.c_str());
    // The run stops once its best cost is below the goal, and leaves the
    // objects at that best configuration.
    if (byGoal) {
      EXPECT_LE(best, goal + 1e-4f * std::fabs(goal)) << "a run that stopped by its goal holds a structure below it";
    }
  }
  if (!kSanitized) {
    EXPECT_TRUE(solved) << verdict;
  }
  ViewShot(*view, "b7-view-solved");
  pp.VeskUpdate();
  Flush();
  GraphShot(*graph, "b7-graph-solved");
  if (!kSanitized) {
    EXPECT_LT(Mismatch(graph->GetModel()), 0.15) << "the graph shows calc on obs";
  }
  Shot(frame, "b7-solved");
  if (kSanitized) {
    // The short run's end: saved and reloaded, nothing more.
    ASSERT_TRUE(frame.SaveFile("walk-b-short.xml"));
    EXPECT_NE(RunChecker("walk-b-short.xml"), 2);
    return;
  }

  // 8. "Save as CIF": read by an independent reader to the solved structure;
  // then File, Save.
  const std::string cif = (std::filesystem::current_path() / "zro2-solved.cif").string();
  wxTEST_DIALOG(ASSERT_TRUE(Choose(cp, "Save as CIF")), DrelGuiTest::AnswerFile(cif));
  const std::string check = std::string("/usr/bin/python3 \"") + DREL_SOURCE_DIR +
                            "/tools/check_cif.py\" zro2-solved.cif > cif.check";
  ASSERT_EQ(std::system(check.c_str()), 0);
  std::ifstream cifCheck("cif.check");
  std::string line;
  int sites = 0;
  while (std::getline(cifCheck, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "cell") {
      double a, b, c, alpha, beta, gamma;
      in >> a >> b >> c >> alpha >> beta >> gamma;
      EXPECT_NEAR(a, DrelExample::kA, 1e-3);
      EXPECT_NEAR(beta, DrelExample::kBetaDegrees, 1e-2);
    } else if (kind == "site") {
      std::string label, type;
      double x, y, z;
      in >> label >> type >> x >> y >> z;
      for (int i = 0; i < crystal.GetNbScatterer(); ++i)
        if (crystal.GetScatt(i).GetName() == label) {
          ++sites;
          EXPECT_NEAR(x, crystal.GetScatt(i).GetX(), 1e-3) << label;
          EXPECT_NEAR(y, crystal.GetScatt(i).GetY(), 1e-3) << label;
          EXPECT_NEAR(z, crystal.GetScatt(i).GetZ(), 1e-3) << label;
        }
    }
  }
  EXPECT_EQ(sites, 3);
  const std::string saved = (std::filesystem::current_path() / "walk-b-final.xml").string();
  wxTEST_DIALOG(Command(frame, "Save"), DrelGuiTest::AnswerFile(saved));
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(RunChecker(saved), 0);
  const Problem shown = DescribeAll();
  const double chi2 = pattern.GetChi2();

  // 9. File, Exit: the window goes (no run holds it). A fresh process loading
  // the saved file shows the same cell, positions and Chi^2.
  Command(frame, "E&xit\tAlt-Q");
  EXPECT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }, kWindowWait));
  // The child is this program: read its own path before the folder changes.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string("DREL_WALK_RELOAD=\"") + saved + "\" \"" + self +
                              "\" --gtest_also_run_disabled_tests --gtest_filter=Walk.DISABLED_Reload"
                              " > reload.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "the reload in a fresh process";
  std::ifstream in(saved + ".shown");
  Problem again;
  std::string key, value;
  while (std::getline(in, key, '\t') && std::getline(in, value)) again[key] = value;
  // Chi^2 to the precision of the saved positions.
  EXPECT_NEAR(std::stod(again["chi2"]), chi2, 1e-4 * chi2);
  again.erase("chi2");
  EXPECT_EQ(again, shown);

  // The table's last row: the saved file opened again, a run started and
  // the main window closed during it: the run stops and saves, then the
  // window goes.
  DeleteAllObjects();
  DrelGuiTest::CloseMainWindow();
  WXVeskMainFrame& again2 = Start({"-i", saved});
  DrelWalk::RunCloseMainWindowDuringRun(again2);
}

// Walk B's step 9, in a fresh process: starts Drel with the saved file and
// writes what the panels' objects hold beside it.
TEST_F(Walk, DISABLED_Reload) {
  const char* file = std::getenv("DREL_WALK_RELOAD");
  ASSERT_NE(file, nullptr);
  Start({"-i", file});
  Problem shown = DescribeAll();
  ASSERT_EQ(gPowderPatternRegistry.GetNb(), 1);
  shown["chi2"] = Num(gPowderPatternRegistry.GetObj(0).GetChi2());
  std::ofstream out(std::string(file) + ".shown");
  for (const auto& [k, v] : shown) out << k << '\t' << v << '\n';
}

}  // namespace
