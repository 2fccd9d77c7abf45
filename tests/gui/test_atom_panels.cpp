// Scatterer, atom and scattering-power panels: the position row, the
// power chooser with the fields that follow the rebuilt parameters (and a
// worker update after it), dummy atoms, the atomic power's symbol and the
// colour dialogs of both power panels.
#include <wx/dir.h>

#include <thread>

#include "gui/FieldText.h"

#include "gui/GuiRunState.h"
#include "gui/wxScatterer.h"
#include "gui/wxScatteringPower.h"
#include "model/Atom.h"
#include "model/ScatteringPowerSphere.h"
#include "refobj_fixture.h"
#include "scatterer_fixture.h"
#include "support/capture.h"

using namespace Varnex;
using namespace DrelGuiTest;

namespace {

// A scatterer class without a panel of its own: position and occupancy.
class BareScatterer : public Scatterer {
 public:
  BareScatterer() : RefinableObj(), Scatterer() {
    SetName("bare");
    InitRefParList();
  }
  BareScatterer* CreateCopy() const override { return nullptr; }
  int GetNbComponent() const override { return 0; }
  const ScatteringComponentList& GetScatteringComponentList() const override { return mList; }
  std::string GetComponentName(int) const override { return ""; }
  void Print() const override {}
  std::ostream& POVRayDescription(std::ostream& os, bool) const override { return os; }
  void GLInitDisplayList(bool, float, float, float, float, float, float, bool, bool) const override {}
  void InitRefParList() override {
    ResetParList();
    AddTranslationPars();
    AddPar(RefinablePar("occ", &mOccupancy, 0.f, 1.f, gRefParTypeOccupancy));
  }

 private:
  ScatteringComponentList mList;
};

// The panel that the registry panel made for an object.
template <class Panel, class Obj>
Panel* PanelFor(const Obj& obj) {
  return dynamic_cast<Panel*>(FromOpaquePanel(obj.GetWXObj()));
}

using ScattererPanelTest = CrystalGuiTest;

TEST_F(ScattererPanelTest, AScattererWithoutItsOwnPanelShowsItsPositionRow) {
  BareScatterer scatterer;
  DrelTest::CoutCapture out;
  scatterer.WXCreate(mpFrame);
  auto* panel = PanelFor<WXScatterer>(scatterer);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(typeid(*panel), typeid(WXScatterer));
  // The parameter list is written once.
  const std::string printed = out.str();
  EXPECT_EQ(printed.find("Refinable Object:bare"), printed.rfind("Refinable Object:bare")) << printed;
  EXPECT_NE(printed.find("Refinable Object:bare"), std::string::npos) << printed;
  EXPECT_EQ(panel->GetNameField()->GetForegroundColour(), wxColour(0, 100, 0));

  const char* labels[4] = {"x:R", "y:R", "z:R", "Occup:R"};
  const float* values[4] = {scatterer.GetXYZAddress(0), scatterer.GetXYZAddress(1),
                            scatterer.GetXYZAddress(2), scatterer.GetOccupancyAddress()};
  for (int i = 0; i < 4; ++i) {
    WXFieldRefPar* field = panel->GetPositionField(i);
    ASSERT_NE(field, nullptr) << i;
    EXPECT_EQ(FieldLabel(*field), labels[i]);
    EXPECT_EQ(&field->GetPar(), scatterer.GetPar(values[i]));
    ASSERT_NE(field->GetFixedBox(), nullptr);
    ASSERT_NE(field->GetLimitedBox(), nullptr);
    EXPECT_EQ(field->GetTextCtrl()->GetSize().x, 50);
    if (i > 0) {
      // Side by side, left to right.
      EXPECT_EQ(field->GetPosition().y, panel->GetPositionField(0)->GetPosition().y);
      EXPECT_GT(field->GetPosition().x, panel->GetPositionField(i - 1)->GetPosition().x);
    }
  }
  // Below the name field and the (empty) menu bar.
  EXPECT_GT(panel->GetPositionField(0)->GetPosition().y, panel->GetNameField()->GetPosition().y);
  EXPECT_EQ(panel->GetMenuBar()->GetNbMenu(), 0);
  EnterText(*panel->GetPositionField(1)->GetTextCtrl(), "0.25");
  EXPECT_FLOAT_EQ(scatterer.GetY(), 0.25f);
  panel->Destroy();
  EXPECT_EQ(scatterer.GetWXObj(), nullptr);
}

class AtomPanelTest : public CrystalGuiTest {
 protected:
  void SetUp() override {
    CrystalGuiTest::SetUp();
    mpAtom = new Atom(0.1f, 0.2f, 0.3f, "Ti1", mpTi);
    mpAtom->SetOccupancy(0.75f);
    mCrystal->AddScatterer(mpAtom);
  }
  // The registry panel of the crystal's scatterers, and the atom's panel.
  WXAtom* ShowAtom(Atom& atom) {
    ShowRegistry(mCrystal->GetScattererRegistry());
    return PanelFor<WXAtom>(atom);
  }
  // The panel's fields are bound to the atom's parameters of this moment.
  static void ExpectBoundToCurrentPars(WXAtom& panel, Atom& atom, int nbFields) {
    const float* values[4] = {atom.GetXYZAddress(0), atom.GetXYZAddress(1), atom.GetXYZAddress(2),
                              atom.GetOccupancyAddress()};
    const char* labels[4] = {"x:R", "y:R", "z:R", "Occup:R"};
    for (int i = 0; i < 4; ++i) {
      WXFieldRefPar* field = panel.GetPositionField(i);
      if (i >= nbFields) {
        EXPECT_EQ(field, nullptr) << i;
        continue;
      }
      ASSERT_NE(field, nullptr) << i;
      EXPECT_EQ(&field->GetPar(), &atom.GetParByIndex(atom.FindPar(values[i]))) << i;
      EXPECT_EQ(FieldLabel(*field), labels[i]);
      EXPECT_EQ(ShownText(*field), FormatFieldReal(field->GetPar().GetHumanValue(), 1.f)) << i;
    }
  }
  Atom* mpAtom = nullptr;
};

TEST_F(AtomPanelTest, ThePowerChosenRebindsTheFieldsAndLaterUpdatesAndTheEndAreClean) {
  WXAtom* panel = ShowAtom(*mpAtom);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetScattPowChoice()->GetButton()->GetLabel(), "Ti");
  EXPECT_EQ(FieldLabel(*panel->GetScattPowChoice()), "Scattering Power:");

  EXPECT_GT(panel->GetScattPowChoice()->GetPosition().y, panel->GetPositionField(0)->GetPosition().y);
  ExpectBoundToCurrentPars(*panel, *mpAtom, 4);
  const RefinablePar* oldX = &panel->GetPositionField(0)->GetPar();

  // Cancel: nothing changes.
  std::string message;
  wxTEST_DIALOG(ClickButton(*panel->GetScattPowChoice()->GetButton()),
                ExpectChoice(1, &message, wxID_CANCEL));
  EXPECT_EQ(message, "Choose a new Scattering Power");
  EXPECT_EQ(mpAtom->GetScatteringPower(), mpTi);
  EXPECT_EQ(&panel->GetPositionField(0)->GetPar(), oldX);

  // O: the atom makes new parameters; the fields follow them, with the
  // values and the occupancy kept.
  wxTEST_DIALOG(ClickButton(*panel->GetScattPowChoice()->GetButton()), ExpectChoice(1));
  EXPECT_EQ(mpAtom->GetScatteringPower(), mpO);
  EXPECT_EQ(panel->GetScattPowChoice()->GetButton()->GetLabel(), "O");
  ExpectBoundToCurrentPars(*panel, *mpAtom, 4);
  EXPECT_FLOAT_EQ(mpAtom->GetX(), 0.1f);
  EXPECT_FLOAT_EQ(mpAtom->GetOccupancy(), 0.75f);
  // The row keeps its order and the panel its children (bar, 4 fields, choice).
  EXPECT_EQ(panel->GetChildren().GetNb(), 6u);
  for (int i = 1; i < 4; ++i)
    EXPECT_GT(panel->GetPositionField(i)->GetPosition().x, panel->GetPositionField(i - 1)->GetPosition().x);
  EnterText(*panel->GetPositionField(2)->GetTextCtrl(), "0.5");
  EXPECT_FLOAT_EQ(mpAtom->GetZ(), 0.5f);

  // A worker's update reads only living parameters; its queued refresh
  // finds no handler here and changes nothing.
  mpAtom->SetX(0.4f);
  std::thread worker([&] { mpAtom->UpdateDisplay(); });
  worker.join();
  Flush();

  // The panel goes: the new parameters forget their fields, so a new panel
  // can bind them again.
  mCrystal->GetScattererRegistry().WXDelete();
  Flush();
  EXPECT_EQ(mpAtom->GetWXObj(), nullptr);
  WXAtom* again = ShowAtom(*mpAtom);
  ASSERT_NE(again, nullptr);
  ExpectBoundToCurrentPars(*again, *mpAtom, 4);
  EXPECT_EQ(ShownText(*again->GetPositionField(0)), "0.400000");
}

TEST_F(AtomPanelTest, ADummyAtomHasNoParameterFieldsUntilItGetsAPower) {
  auto* dummy = new Atom(0.5f, 0.5f, 0.5f, "X1", nullptr);
  mCrystal->AddScatterer(dummy);
  ASSERT_EQ(dummy->GetNbPar(), 0);
  ShowAtom(*mpAtom);
  WXAtom* panel = PanelFor<WXAtom>(*dummy);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetScattPowChoice()->GetButton()->GetLabel(), "Dummy");
  ExpectBoundToCurrentPars(*panel, *dummy, 0);
  panel->VeskUpdate();  // an update with no field to make changes nothing
  ExpectBoundToCurrentPars(*panel, *dummy, 0);

  // A power turns it into an atom that scatters fully.
  wxTEST_DIALOG(ClickButton(*panel->GetScattPowChoice()->GetButton()), ExpectChoice(0));
  EXPECT_EQ(dummy->GetScatteringPower(), mpTi);
  EXPECT_EQ(panel->GetScattPowChoice()->GetButton()->GetLabel(), "Ti");
  ExpectBoundToCurrentPars(*panel, *dummy, 4);
  EXPECT_FLOAT_EQ(dummy->GetOccupancy(), 1.f);
}

TEST_F(AtomPanelTest, APowerChangeIsRefusedDuringARun) {
  WXAtom* panel = ShowAtom(*mpAtom);
  ASSERT_NE(panel, nullptr);
  SetGuiRunActive(true);
  std::string message;
  wxTEST_DIALOG(ClickButton(*panel->GetScattPowChoice()->GetButton()), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  EXPECT_EQ(mpAtom->GetScatteringPower(), mpTi);
}

using PowerPanelTest = CrystalGuiTest;

TEST_F(PowerPanelTest, TheSymbolReinitialisesThePowerAndAnUnknownOneIsRefused) {
  ShowRegistry(mCrystal->GetScatteringPowerRegistry());
  auto* panel = PanelFor<WXScatteringPowerAtom>(*mpTi);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetNameField()->GetForegroundColour(), wxColour(0, 200, 0));
  EXPECT_EQ(panel->GetSymbolField()->GetTextCtrl()->GetValue(), "Ti");
  EXPECT_EQ(FieldLabel(*panel->GetSymbolField()), "Symbol:");
  // Child list: ML Error, Symbol, Biso (after the menu bar).
  ASSERT_EQ(panel->GetChildren().GetNb(), 4u);
  auto* mlError = dynamic_cast<WXFieldRefPar*>(panel->GetChildren().Get(1));
  auto* biso = dynamic_cast<WXFieldRefPar*>(panel->GetChildren().Get(3));
  ASSERT_NE(mlError, nullptr);
  ASSERT_NE(biso, nullptr);
  EXPECT_EQ(panel->GetChildren().Get(2), panel->GetSymbolField());
  EXPECT_EQ(FieldLabel(*mlError), "ML Error:R");
  EXPECT_EQ(FieldLabel(*biso), "Biso:R");
  EXPECT_EQ(ShownText(*biso), "0.500000");
  // Side by side: symbol, Biso, ML Error.
  EXPECT_LT(panel->GetSymbolField()->GetPosition().x, biso->GetPosition().x);
  EXPECT_LT(biso->GetPosition().x, mlError->GetPosition().x);

  // A colour set by hand goes when the symbol is validated, even unchanged.
  mpTi->SetColour(0.1f, 0.2f, 0.3f);
  const float radiusTi = mpTi->GetRadius();
  EnterText(*panel->GetSymbolField()->GetTextCtrl(), "Ti");
  EXPECT_NE(mpTi->GetColourRGB()[0], 0.1f);
  EnterText(*panel->GetSymbolField()->GetTextCtrl(), "Zr");
  EXPECT_EQ(mpTi->GetSymbol(), "Zr");
  EXPECT_EQ(mpTi->GetName(), "Ti");
  EXPECT_NE(mpTi->GetRadius(), radiusTi);
  EXPECT_FLOAT_EQ(mpTi->GetBiso(), 0.5f);

  // An unknown symbol: a message, the power and the field as they were.
  const float radiusZr = mpTi->GetRadius();
  std::string message;
  wxTEST_DIALOG(EnterText(*panel->GetSymbolField()->GetTextCtrl(), "Qq"), ExpectMessageText(&message));
  EXPECT_NE(message.find("Unknown chemical symbol"), std::string::npos) << message;
  EXPECT_EQ(mpTi->GetSymbol(), "Zr");
  EXPECT_EQ(mpTi->GetRadius(), radiusZr);
  EXPECT_EQ(panel->GetSymbolField()->GetTextCtrl()->GetValue(), "Zr");
  EXPECT_TRUE(wxDir::FindFirst(".", "*.xml").empty()) << "no exception dump";

  // During a run the symbol is refused by the field.
  SetGuiRunActive(true);
  wxTEST_DIALOG(EnterText(*panel->GetSymbolField()->GetTextCtrl(), "O"), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  EXPECT_EQ(mpTi->GetSymbol(), "Zr");
  SetGuiRunActive(false);

  // The name field renames without re-initialising.
  mpTi->SetColour(0.1f, 0.2f, 0.3f);
  EnterText(*panel->GetNameField()->GetTextCtrl(), "Zr1");
  EXPECT_EQ(mpTi->GetName(), "Zr1");
  EXPECT_FLOAT_EQ(mpTi->GetColourRGB()[0], 0.1f);
}

// The colour dialogs of a power panel's "Colour" menu.
void CheckColourDialogs(WXVeskMenuBar& bar, ScatteringPower& power) {
  power.SetColour(0.5f, 0.25f, 1.f);
  auto setRGB = [&] { ASSERT_TRUE(ChooseMenuItem(bar, "Set RGB Colour")); };
  ASSERT_EQ(bar.GetNbMenu(), 1);
  EXPECT_EQ(bar.GetButtonAt(0)->GetLabel(), "Colour");
  // Cancel at green or blue: all three kept, red too.
  wxTEST_DIALOG(setRGB(), AnswerTextEntry("0.1", nullptr), AnswerTextEntry("0.2", nullptr, wxID_CANCEL));
  wxTEST_DIALOG(setRGB(), AnswerTextEntry("0.1", nullptr), AnswerTextEntry("0.2", nullptr),
                AnswerTextEntry("0.3", nullptr, wxID_CANCEL));
  EXPECT_FLOAT_EQ(power.GetColourRGB()[0], 0.5f);
  std::string message;
  wxTEST_DIALOG(setRGB(), AnswerTextEntry("nan", nullptr), ExpectMessageText(&message));
  EXPECT_NE(message.find("finite"), std::string::npos) << message;
  EXPECT_FLOAT_EQ(power.GetColourRGB()[0], 0.5f);

  // A value outside 0..1, which the dialog asks for, is refused with its
  // bounds, and the colour is kept whole.
  const struct {
    const char* red;
    const char* green;
    const char* blue;
    const char* message;
  } outside[] = {
      {"1.5", nullptr, nullptr,
       "The Red component must lie between 0 and 1 (0.<r<1.): the colour is unchanged."},
      {"0.2", "-0.1", nullptr,
       "The Green component must lie between 0 and 1 (0.<g<1.): the colour is unchanged."},
      {"0", "1", "1.0001",
       "The Blue component must lie between 0 and 1 (0.<b<1.): the colour is unchanged."},
  };
  for (const auto& k : outside) {
    message.clear();
    if (k.green == nullptr) {
      wxTEST_DIALOG(setRGB(), AnswerTextEntry(k.red, nullptr), ExpectMessageText(&message));
    } else if (k.blue == nullptr) {
      wxTEST_DIALOG(setRGB(), AnswerTextEntry(k.red, nullptr), AnswerTextEntry(k.green, nullptr),
                    ExpectMessageText(&message));
    } else {
      wxTEST_DIALOG(setRGB(), AnswerTextEntry(k.red, nullptr), AnswerTextEntry(k.green, nullptr),
                    AnswerTextEntry(k.blue, nullptr), ExpectMessageText(&message));
    }
    EXPECT_EQ(message, k.message);
    EXPECT_FLOAT_EQ(power.GetColourRGB()[0], 0.5f);
    EXPECT_FLOAT_EQ(power.GetColourRGB()[1], 0.25f);
  }

  // The bounds themselves are accepted; the prefix rule reads "0.75x".
  std::vector<TextEntrySeen> seen;
  wxTEST_DIALOG(setRGB(), AnswerTextEntry("0.75x", &seen), AnswerTextEntry("1", &seen),
                AnswerTextEntry("0", &seen));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].caption, "Enter Red component (0.<r<1.)");
  EXPECT_EQ(seen[0].prompt, "Red");
  EXPECT_EQ(seen[0].shown, "0.5");
  EXPECT_EQ(seen[1].caption, "Enter Green component (0.<g<1.)");
  EXPECT_EQ(seen[1].prompt, "Green");
  EXPECT_EQ(seen[1].shown, "0.25");
  EXPECT_EQ(seen[2].caption, "Enter Blue component (0.<b<1.)");
  EXPECT_EQ(seen[2].prompt, "Blue");
  EXPECT_EQ(seen[2].shown, "1");
  EXPECT_FLOAT_EQ(power.GetColourRGB()[0], 0.75f);
  EXPECT_FLOAT_EQ(power.GetColourRGB()[1], 1.f);
  EXPECT_FLOAT_EQ(power.GetColourRGB()[2], 0.f);

  SetGuiRunActive(true);
  wxTEST_DIALOG(setRGB(), ExpectMessageText(&message));
  EXPECT_EQ(message, "An optimization is running: stop it first.");
  SetGuiRunActive(false);
}

TEST_F(PowerPanelTest, BothPowerPanelsSetTheDisplayColour) {
  auto* sphere = new ScatteringPowerSphere();
  mCrystal->AddScatteringPower(sphere);
  ShowRegistry(mCrystal->GetScatteringPowerRegistry());
  auto* atomPanel = PanelFor<WXScatteringPowerAtom>(*mpO);
  ASSERT_NE(atomPanel, nullptr);
  CheckColourDialogs(*atomPanel->GetMenuBar(), *mpO);

  auto* spherePanel = PanelFor<WXScatteringPowerSphere>(*sphere);
  ASSERT_NE(spherePanel, nullptr);
  // Radius and Biso, each on a line of its own.
  ASSERT_EQ(spherePanel->GetChildren().GetNb(), 3u);
  auto* radius = dynamic_cast<WXFieldRefPar*>(spherePanel->GetChildren().Get(1));
  auto* biso = dynamic_cast<WXFieldRefPar*>(spherePanel->GetChildren().Get(2));
  ASSERT_NE(radius, nullptr);
  ASSERT_NE(biso, nullptr);
  EXPECT_EQ(FieldLabel(*radius), "Radius:R");
  EXPECT_EQ(FieldLabel(*biso), "Biso:R");
  EXPECT_EQ(ShownText(*radius), "3.560000");
  EXPECT_GT(biso->GetPosition().y, radius->GetPosition().y);
  CheckColourDialogs(*spherePanel->GetMenuBar(), *sphere);
}

}  // namespace
