// Fourier maps in the 3D view, on the display: loading, the status text, the
// drawn surface, contours and colours, the map box, unloading, failures and
// the run check; and the program's --loadfouriergrd.
#include <GL/gl.h>
#include <dlfcn.h>
#include <wx/colordlg.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DrelApp.h"
#include "crystal_view_fixture.h"
#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "gui/wxCrystalMaps.h"
#include "gui/wxVeskMainFrame.h"
#include "gui_test.h"
#include "io/XMLVeskFile.h"
#include "maps/FourierMapGrd.h"
#include "model/Crystal.h"

using namespace Varnex;
using DrelGuiTest::CountColours;
using DrelGuiTest::ExpectMessage;
using DrelGuiTest::Flush;
using DrelGuiTest::YieldUntil;

namespace {

const WXCrystalIds& Ids() { return CrystalIds(); }

// A map of n^3 points with a Gaussian peak of height 10 at the cell's
// centre: the contour at 1 closes around it, 0.28 of the cell from it.
void WritePeakMap(const std::string& path, int n, const std::string& title = "peak") {
  // The file gets a title line, a line of six numbers, the three sizes, then the n^3 values. The
  // path is relative, so the map lands in the current directory, where LoadFourier later finds it
  // by its bare name.
  std::ofstream f(path);
  f << title << "\n8 9 10 90 90 90\n" << n << " " << n << " " << n << "\n";
  // The last index runs fastest, with one line of n values for each pair (i, j). The function is
  // symmetric in x, y and z, so these tests would not notice swapped axes.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        // With an even n, index n/2 falls exactly on the centre: for n = 10, i = 5 gives x = 0,
        // and the value there is the full 10. The status text tests rely on this when they expect
        // 10.00. An odd n would leave the highest point beside the centre and below 10.
        const double x = double(i) / n - 0.5, y = double(j) / n - 0.5, z = double(k) / n - 0.5;
        f << 10 * std::exp(-30 * (x * x + y * y + z * z)) << (k + 1 == n ? "\n" : " ");
      }
}

// Answers a text-entry dialog with a text.
class TypeText : public wxExpectModalBase<wxTextEntryDialog, TypeText> {
 public:
  explicit TypeText(std::string text, std::string* shown = nullptr) : mText(std::move(text)), mpShown(shown) {}

 protected:
  int OnInvoked(wxTextEntryDialog* dlg) const override {
    // The preset text has to be read before SetValue replaces it. The method is const, so the
    // result goes out through a pointer to the caller's string.
    if (mpShown) *mpShown = dlg->GetValue().utf8_string();
    dlg->SetValue(wxString::FromUTF8(mText));
    return wxID_OK;
  }

 private:
  std::string mText;
  std::string* mpShown;
};

// Picks entry i of a single-choice dialog, keeping the entries shown.
class PickEntry : public wxExpectModalBase<wxSingleChoiceDialog, PickEntry> {
 public:
  PickEntry(int i, std::vector<std::string>* entries = nullptr) : mIndex(i), mpEntries(entries) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dlg) const override {
    if (mpEntries) {
      // Cleared first, so a vector used for several dialogs holds the entries of the latest one
      // only.
      mpEntries->clear();
      // The entries are read from the list box found among the dialog's children, so they are the
      // texts as the user would see them.
      for (wxWindow* child : dlg->GetChildren())
        if (auto* list = dynamic_cast<wxListBox*>(child))
          for (unsigned i = 0; i < list->GetCount(); ++i) mpEntries->push_back(list->GetString(i).utf8_string());
    }
    dlg->SetSelection(mIndex);
    return wxID_OK;
  }

 private:
  int mIndex;
  std::vector<std::string>* mpEntries;
};

// Chooses a colour in the colour dialog. GTK's dialog reads its colour back
// from its selection widget on OK, so the colour goes there too.
class PickColour : public wxExpectModalBase<wxColourDialog, PickColour> {
 public:
  explicit PickColour(wxColour c) : mColour(c) {}

 protected:
  int OnInvoked(wxColourDialog* dlg) const override {
    // This sets the colour in the wxWidgets data. It is enough alone where the two GTK functions
    // below are not found.
    dlg->GetColourData().SetColour(mColour);
    // The toolkit's colour selection inside its dialog, looked up at run
    // time (the tests link no GTK of their own).
    struct Rgba {
      // GTK reads this struct through a plain pointer, so it must keep the layout of GdkRGBA: four
      // doubles in the order red, green, blue, alpha, each from 0 to 1.
      double red, green, blue, alpha;
    };
    using GetSelection = void* (*)(void*);
    using SetRgba = void (*)(void*, const Rgba*);
    // RTLD_DEFAULT searches the libraries already loaded into the process. A missing symbol gives
    // null, and the step is then skipped instead of failing to link or crash.
    auto get = reinterpret_cast<GetSelection>(dlsym(RTLD_DEFAULT, "gtk_color_selection_dialog_get_color_selection"));
    auto set = reinterpret_cast<SetRgba>(dlsym(RTLD_DEFAULT, "gtk_color_selection_set_current_rgba"));
    if (get && set) {
      // Channels go from 0..255 to 0..1, so 255 becomes 1.0. The alpha here is opaque, yet a
      // chosen colour ends up with alpha 0.5 in the view: the tests below expect that value from
      // the view itself.
      const Rgba rgba{mColour.Red() / 255.0, mColour.Green() / 255.0, mColour.Blue() / 255.0, 1.0};
      set(get(dlg->GetHandle()), &rgba);
    }
    return wxID_OK;
  }

 private:
  wxColour mColour;
};

// Types the six texts of the box dialog and presses OK.
class TypeBox : public wxExpectModalBase<UserSelectBoundingBox, TypeBox> {
 public:
  explicit TypeBox(std::vector<std::string> texts) : mTexts(std::move(texts)) {}

 protected:
  int OnInvoked(UserSelectBoundingBox* dlg) const override {
    // The six texts go in by index, so the vector must hold at least six. The callers pass them as
    // minimum and maximum for x, then y, then z.
    for (int i = 0; i < 6; ++i) dlg->GetText(i)->SetValue(wxString::FromUTF8(mTexts[i]));
    // The expectation stands in for the modal loop, so no button press reads the fields.
    // ReadValues is therefore called here, and texts it rejects end the dialog as a cancel.
    return dlg->ReadValues() ? wxID_OK : wxID_CANCEL;
  }

 private:
  std::vector<std::string> mTexts;
};

// A crystal a = 8, b = 9, c = 10 A, P1, without atoms; its panel in the
// test frame and its view opened.
class MapViewTest : public DrelGuiTest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The hooks are in place before the crystal is built, and TearDown removes them only after the
    // crystal is deleted, so they cover its whole life.
    InstallGuiHooks();
    SetGuiRunActive(false);
    mpCrystal = new Crystal(8.f, 9.f, 10.f, "P1");
    mpCrystal->SetName("map crystal");
    // A panel may already exist for the new crystal. One is created only when none is found, which
    // avoids two panels for the same object.
    mpPanel = PanelOf<WXCrystal>(*mpCrystal);
    if (mpPanel == nullptr) mpPanel = dynamic_cast<WXCrystal*>(FromOpaquePanel(mpCrystal->WXCreate(mpFrame)));
    ASSERT_NE(mpPanel, nullptr);
    mpFrame->GetSizer()->Add(mpPanel);
    mpFrame->Layout();
    Flush();
    wxCommandEvent event(wxEVT_MENU, Ids().menuCrystalGL);
    // The handler is called directly and opens the view. GetCrystalGL would give null before this,
    // as it does for a crystal whose view was not opened.
    mpPanel->OnMenuCrystalGL(event);
    mpView = mpPanel->GetCrystalGL();
    ASSERT_NE(mpView, nullptr);
    // Showing a window takes some turns of the event loop. The tests render and count pixels, so
    // they start only once the canvas is really on screen.
    ASSERT_TRUE(YieldUntil([&] { return mpView->IsShownOnScreen(); }));
    WritePeakMap("a.grd", 10);
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT during a run leaves the flag set. Clearing it first
    // keeps it from reaching the cleanup or the next test.
    SetGuiRunActive(false);
    delete mpCrystal;
    GuiTest::TearDown();
    RemoveGuiHooks();
  }

  bool Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(mpView);
    // ProcessEvent runs the handler before it returns, so any dialog opens inside this call. That
    // is what lets a test wrap Menu in wxTEST_DIALOG.
    const bool handled = mpView->GetEventHandler()->ProcessEvent(event);
    Flush();
    return handled;
  }
  std::vector<unsigned char> Render() {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb = mpView->RenderToPixels(w, h);
    EXPECT_FALSE(rgb.empty());
    return rgb;
  }
  std::string Status() {
    // A frame is rendered before the text is read, so that the status reflects the maps as they
    // are now and not as they were at the last drawing.
    Render();
    return static_cast<wxFrame*>(mpView->GetParent())->GetStatusBar()->GetStatusText(0).utf8_string();
  }
  // Enabled state of the seven map items, in menu order.
  std::vector<bool> MapItems() {
    // The load item is left out because it does not follow the others: it stays enabled with no
    // map loaded.
    std::vector<bool> on;
    for (int id : {Ids().ID_GL_CHANGE_CONTOUR, Ids().ID_GL_ADD_CONTOUR, Ids().ID_GL_SHOW_FOURIER,
                   Ids().ID_GL_FOURIER_COLOUR, Ids().ID_GL_WIREFRAME, Ids().ID_GL_UNLOAD_FOURIER,
                   Ids().ID_GL_FOURIER_LIMITS})
      on.push_back(mpView->GetPopupMenu()->IsEnabled(id));
    return on;
  }
  std::vector<float> Colour(std::size_t i) {
    // The checked at() throws for a list that does not exist, so a wrong index fails the test
    // instead of reading past the end.
    const float* c = mpView->GetContourLists().at(i).list->GetColour();
    return {c[0], c[1], c[2], c[3]};
  }

  Crystal* mpCrystal = nullptr;
  WXCrystal* mpPanel = nullptr;
  WXGLCrystalCanvas* mpView = nullptr;
};

// The length of seven must match the number of ids in MapItems, or the vector comparisons fail
// whatever the menu's state.
const std::vector<bool> kAllOn(7, true), kAllOff(7, false);

TEST_F(MapViewTest, ALoadedMapIsShownDrawnAndUnloaded) {
  EXPECT_EQ(MapItems(), kAllOff);
  Menu(Ids().ID_GL_SHOW_CRYSTAL);  // the map alone on screen
  // With the crystal hidden, nothing red is left. This zero is the baseline that lets the later
  // red counts be put down to the map's surface.
  EXPECT_EQ(CountColours(Render()).red, 0);
  mpView->LoadFourier("a.grd");
  ASSERT_EQ(mpView->GetMaps().size(), 1u);
  ASSERT_EQ(mpView->GetContourLists().size(), 1u);
  // This refers to an element inside the view's own vector, so it is used only until the maps are
  // unloaded further down.
  const MapContour& first = mpView->GetContourLists()[0];
  EXPECT_EQ(first.map, mpView->GetMaps()[0]);
  EXPECT_EQ(first.contour, 1.f);
  EXPECT_EQ(first.list->GetName(), "a.grd");
  EXPECT_TRUE(first.list->IsShowingWire());
  EXPECT_EQ(Colour(0), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_NE(first.list->GetListName(), 0u);
  EXPECT_EQ(MapItems(), kAllOn);
  // The peak's height at the view centre.
  EXPECT_EQ(Status(), "Center@(0.500,0.500,0.500), map(a.grd)=10.00e");

  const long wire = CountColours(Render()).red;
  EXPECT_GT(wire, 50) << "the red wire frame of the surface";
  Menu(Ids().ID_GL_WIREFRAME);
  EXPECT_FALSE(first.list->IsShowingWire());
  const long filled = CountColours(Render()).red;
  EXPECT_GT(filled, wire) << "a filled surface covers more than its wires";
  DrelGuiTest::SaveScreenshot(*mpView->GetParent(), "fourier-map-filled.png");
  Menu(Ids().ID_GL_SHOW_FOURIER);
  EXPECT_EQ(CountColours(Render()).red, 0);
  EXPECT_EQ(mpView->GetPopupMenu()->GetLabel(Ids().ID_GL_SHOW_FOURIER), "Show Fourier Map");
  // Shown again before unloading. Otherwise the last check for no red pixels would pass merely
  // because the map was hidden.
  Menu(Ids().ID_GL_SHOW_FOURIER);

  // "No" keeps the maps; "Yes" unloads them.
  wxTEST_DIALOG(Menu(Ids().ID_GL_UNLOAD_FOURIER), wxExpectModal<wxMessageDialog>(wxNO));
  EXPECT_EQ(mpView->GetMaps().size(), 1u);
  wxTEST_DIALOG(Menu(Ids().ID_GL_UNLOAD_FOURIER), wxExpectModal<wxMessageDialog>(wxYES));
  EXPECT_TRUE(mpView->GetMaps().empty());
  EXPECT_TRUE(mpView->GetContourLists().empty());
  EXPECT_EQ(MapItems(), kAllOff);
  // The surface was last drawn filled, yet the item offers filled again: unloading also puts the
  // wire frame setting back to its start.
  EXPECT_EQ(mpView->GetPopupMenu()->GetLabel(Ids().ID_GL_WIREFRAME), "Show Filled");
  EXPECT_TRUE(mpView->GetPopupMenu()->IsEnabled(Ids().ID_GL_LOAD_FOURIER));
  EXPECT_EQ(Status(), "Center@(0.500,0.500,0.500)");
  EXPECT_EQ(CountColours(Render()).red, 0);
}

TEST_F(MapViewTest, ColoursFollowTheNumberOfListsAndContoursAreRetyped) {
  mpView->LoadFourier("a.grd");
  mpView->LoadFourier("a.grd");
  ASSERT_EQ(mpView->GetMaps().size(), 2u);
  EXPECT_EQ(Colour(0), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(Colour(1), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(Status(), "Center@(0.500,0.500,0.500), map(a.grd)=10.00e, map(a.grd)=10.00e");

  // A contour added to the first map, in the colour chosen.
  wxTEST_DIALOG(Menu(Ids().ID_GL_ADD_CONTOUR), PickEntry(0), TypeText("5"), PickColour(wxColour(255, 255, 0)));
  // The expectations are used up in the order given: which map, which contour value, which colour.
  // The new list goes to the end even though it belongs to the first map, so it is number 2 after
  // the two lists made by loading.
  ASSERT_EQ(mpView->GetContourLists().size(), 3u);
  EXPECT_EQ(mpView->GetContourLists()[2].map, mpView->GetMaps()[0]);
  EXPECT_EQ(mpView->GetContourLists()[2].contour, 5.f);
  // A colour from the dialog gets alpha 0.5, while the colours given on loading are opaque.
  EXPECT_EQ(Colour(2), (std::vector<float>{1, 1, 0, 0.5f}));
  // A third map's first list is the fourth list: green.
  mpView->LoadFourier("a.grd");
  EXPECT_EQ(Colour(3), (std::vector<float>{0, 1, 0, 1}));

  // The chooser names each list; the typed text is read from its start.
  std::vector<std::string> entries;
  std::string shown;
  wxTEST_DIALOG(Menu(Ids().ID_GL_CHANGE_CONTOUR), PickEntry(2, &entries), TypeText("2.5abc", &shown));
  // Three maps with one list each, plus the added contour, make four entries.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2], "a.grd:contour=5.000,rgb=(1.000,1.000,0.000)");
  // The field is preset with six decimals, while the chooser's entry shows the same contour with
  // three.
  EXPECT_EQ(shown, "5.000000");
  EXPECT_EQ(mpView->GetContourLists()[2].contour, 2.5f);
  wxTEST_DIALOG(Menu(Ids().ID_GL_CHANGE_CONTOUR), PickEntry(1), TypeText("abc"));
  // Text that does not start with a number reads as 0 and is accepted as a contour, without a
  // message.
  EXPECT_EQ(mpView->GetContourLists()[1].contour, 0.f);
  std::string message;
  // "inf" does parse as a number, so it takes a separate test for finite values to refuse it. The
  // contour keeps the 0 set just before.
  wxTEST_DIALOG(Menu(Ids().ID_GL_CHANGE_CONTOUR), PickEntry(1), TypeText("inf"), ExpectMessage(&message));
  EXPECT_NE(message.find("finite"), std::string::npos) << message;
  EXPECT_EQ(mpView->GetContourLists()[1].contour, 0.f);

  // A colour change is drawn without a new list.
  const unsigned name = mpView->GetContourLists()[0].list->GetListName();
  wxTEST_DIALOG(Menu(Ids().ID_GL_FOURIER_COLOUR), PickEntry(0), PickColour(wxColour(0, 255, 0)));
  // The list name is compared as well as the colour: an equal name shows that the surface was not
  // compiled again, so the colour is not part of the list.
  EXPECT_EQ(Colour(0), (std::vector<float>{0, 1, 0, 0.5f}));
  EXPECT_EQ(mpView->GetContourLists()[0].list->GetListName(), name);
}

TEST_F(MapViewTest, AFailedLoadLeavesMapsItemsAndStatusAsTheyWere) {
  // Sizes 2 2 2 call for eight values and the file has three, so reading fails after a valid
  // header.
  std::ofstream("bad.grd") << "title\n1 2 3 4 5 6\n2 2 2\n1 2 3\n";  // values short
  std::string message;
  wxTEST_DIALOG(mpView->LoadFourier("bad.grd"), ExpectMessage(&message));
  EXPECT_EQ(message, "Error reading Fourier file");
  EXPECT_TRUE(mpView->GetMaps().empty());
  EXPECT_EQ(MapItems(), kAllOff);

  mpView->LoadFourier("a.grd");
  const std::string status = Status();
  // A file that cannot be read and one that does not exist give the same message. This round
  // starts with a map loaded, to show that a failure neither removes it nor disables its items.
  for (const char* file : {"bad.grd", "missing.grd"}) {
    wxTEST_DIALOG(mpView->LoadFourier(file), ExpectMessage(&message));
    EXPECT_EQ(message, "Error reading Fourier file");
    EXPECT_EQ(mpView->GetMaps().size(), 1u);
    EXPECT_EQ(mpView->GetContourLists().size(), 1u);
    EXPECT_EQ(MapItems(), kAllOn);
    EXPECT_EQ(Status(), status);
  }
}

TEST_F(MapViewTest, AnOversizedMapBoxIsRefusedAndASmallOneRecomputes) {
  WritePeakMap("fine.grd", 20);
  mpView->LoadFourier("fine.grd");
  ASSERT_EQ(mpView->GetMaps().size(), 1u);
  // Ten cells each way on a 20-point grid: 401^3 points.
  std::string message;
  wxTEST_DIALOG(Menu(Ids().ID_GL_FOURIER_LIMITS), TypeBox({"-10", "10", "-10", "10", "-10", "10"}),
                ExpectMessage(&message));
  // The span of 20 cells times 20 points gives 400 steps, so 401 points on each axis and over 64
  // million in all.
  EXPECT_NE(message.find("at most"), std::string::npos) << message;
  // A minimum equal to the maximum marks a box that was never set, so the refused values were not
  // stored even in part.
  EXPECT_EQ(mpView->GetMapBBox().xMin, mpView->GetMapBBox().xMax) << "still unset";

  wxTEST_DIALOG(Menu(Ids().ID_GL_FOURIER_LIMITS), TypeBox({"0", "1", "0", "1", "0", "0.5"}));
  EXPECT_EQ(mpView->GetMapBBox().zMax, 0.5f);
  // Half the peak, still drawn in red.
  Menu(Ids().ID_GL_SHOW_CRYSTAL);
  // The box ends at z = 0.5, through the middle of the peak. About half the surface remains, so
  // the threshold is lower than the 50 used for the whole one.
  EXPECT_GT(CountColours(Render()).red, 20);
}

TEST_F(MapViewTest, MapCommandsAreRefusedDuringARun) {
  mpView->LoadFourier("a.grd");
  SetGuiRunActive(true);
  const int ids[] = {Ids().ID_GL_LOAD_FOURIER, Ids().ID_GL_CHANGE_CONTOUR, Ids().ID_GL_ADD_CONTOUR,
                     Ids().ID_GL_FOURIER_LIMITS};
  for (int id : ids) {
    std::string message;
    // The message is the only dialog expected, so the command must be refused before it opens a
    // file, list or box dialog of its own.
    wxTEST_DIALOG(Menu(id), ExpectMessage(&message));
    EXPECT_EQ(message, "An optimization is running: stop it first.");
  }
  std::string message;
  // Called directly, without the menu, the load is refused too, so the run check also covers
  // callers such as the command line option.
  wxTEST_DIALOG(mpView->LoadFourier("a.grd"), ExpectMessage(&message));
  EXPECT_EQ(mpView->GetMaps().size(), 1u);
  EXPECT_EQ(mpView->GetContourLists()[0].contour, 1.f);
  SetGuiRunActive(false);
}

// ---- the program's --loadfouriergrd --------------------------------------------

class LoadFourierOptionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The objects go first and the main window after them. This also runs when a test stopped
    // early, so the next one starts with an empty registry.
    DeleteAllObjects();
    DrelGuiTest::CloseMainWindow();
  }
  // Drel's entry; any message box is answered and kept.
  int Run(std::vector<std::string> options, std::string* message) {
    std::vector<char*> argv = DrelGuiTest::DrelArgv(options);
    // The last entry of the vector is not counted in argc. The pointers may refer to the strings
    // in options, which is a copy that lives until this function returns.
    const int argc = static_cast<int>(argv.size()) - 1;
    // Without a message pointer nothing here answers a dialog, so the caller either expects none
    // or has its own wxTEST_DIALOG around the call.
    if (message == nullptr) return DrelMain(argc, argv.data());
    // Starts at -1 so that a status which was never assigned cannot pass for the 0 of success.
    int status = -1;
    wxTEST_DIALOG(status = DrelMain(argc, argv.data()), ExpectMessage(message));
    return status;
  }
  WXGLCrystalCanvas* ViewOfFirstCrystal() {
    // Each step that is not ready yet gives null, so this can be polled while the file and its
    // view are still being opened.
    if (gCrystalRegistry.GetNb() == 0) return nullptr;
    auto* panel = PanelOf<WXCrystal>(gCrystalRegistry.GetObj(0));
    return panel ? panel->GetCrystalGL() : nullptr;
  }
};

// The crystals "first" and "second" in a file of the program's own.
void WriteCrystals(const std::string& path) {
  // The pointers are not kept: the crystals are reached through the global registry, which is what
  // gets saved and then emptied. The program must then build them again from the file, in this
  // order.
  for (const char* name : {"first", "second"}) (new Crystal(8, 9, 10, "P1"))->SetName(name);
  ASSERT_TRUE(XMLVeskFileSaveGlobal(path));
  DeleteAllObjects();
}

TEST_F(LoadFourierOptionTest, MapsOpenInTheFirstCrystalsViewInOrderWithoutAboutBox) {
  WriteCrystals("crystals.xml");
  WritePeakMap("a.grd", 10);
  WritePeakMap("b.grd", 12);
  // No message box at all: no about box. The bare word is skipped.
  ASSERT_EQ(Run({"-i", "crystals.xml", "--loadfouriergrd", "a.grd", "stray", "--loadfouriergrd", "b.grd"}, nullptr),
            0);
  // DrelMain has returned but the window is still there. The maps arrive while YieldUntil runs the
  // event loop, hence the wait before anything is checked.
  ASSERT_NE(GetMainFrame(), nullptr);
  ASSERT_TRUE(YieldUntil([&] {
    WXGLCrystalCanvas* v = ViewOfFirstCrystal();
    return v != nullptr && v->GetMaps().size() == 2;
  }));
  WXGLCrystalCanvas& view = *ViewOfFirstCrystal();
  EXPECT_EQ(view.GetMaps()[0]->GetName(), "a.grd");
  EXPECT_EQ(view.GetMaps()[1]->GetName(), "b.grd");
  EXPECT_EQ(static_cast<wxFrame*>(view.GetParent())->GetTitle().utf8_string(), "first");
  // Only the first crystal's view is opened. The second has a panel but no view.
  EXPECT_EQ(PanelOf<WXCrystal>(gCrystalRegistry.GetObj(1))->GetCrystalGL(), nullptr);
  // Drawn once on screen.
  ASSERT_TRUE(YieldUntil([&] { return view.GetContourLists()[1].list->GetListName() != 0; }));
}

TEST_F(LoadFourierOptionTest, WithoutCrystalOrWithAnUnreadableMapAMessageAndTheWindowStays) {
  WritePeakMap("a.grd", 10);
  std::string message;
  ASSERT_EQ(Run({"--loadfouriergrd", "a.grd"}, &message), 0);
  EXPECT_NE(message.find("no crystal"), std::string::npos) << message;
  ASSERT_NE(GetMainFrame(), nullptr);
  GetMainFrame()->Destroy();
  Flush();
  // Destroying a top-level window is delayed until the event loop is idle. The second run must not
  // start while the old main window is still registered.
  ASSERT_TRUE(YieldUntil([] { return GetMainFrame() == nullptr; }));

  WriteCrystals("crystals.xml");
  std::ofstream("bad.grd") << "short\n";
  // The wait below ends on a non-empty message, so the text left from the first run has to go
  // first.
  message.clear();
  // The message box may appear only after Run has returned, while events are processed. The
  // expectation therefore spans both the start and the wait, and Run itself is given no message
  // pointer.
  wxTEST_DIALOG(
      {
        ASSERT_EQ(Run({"-i", "crystals.xml", "--loadfouriergrd", "bad.grd"}, nullptr), 0);
        ASSERT_TRUE(YieldUntil([&] { return ViewOfFirstCrystal() != nullptr && !message.empty(); }));
      },
      ExpectMessage(&message));
  EXPECT_EQ(message, "Error reading Fourier file");
  EXPECT_NE(GetMainFrame(), nullptr);
  // The view was opened before the map failed to load and it stays open, without a map.
  EXPECT_TRUE(ViewOfFirstCrystal()->GetMaps().empty());
}

}  // namespace
