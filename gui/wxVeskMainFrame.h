#ifndef VARNEX_GUI_WXVESKMAINFRAME_H
#define VARNEX_GUI_WXVESKMAINFRAME_H
// The main window: the whole-file commands, the commands that create new
// top-level objects, the debug commands, a one-field status bar for the user
// messages and a notebook with the panels of the four top-level registries.
#include <wx/notebook.h>
#include <wx/wx.h>

#include <string>

#include "app/DrelApp.h"
#include "gui/GuiRunState.h"

namespace Varnex {

class WXVeskMainFrame : public wxFrame {
 public:
  WXVeskMainFrame(const wxString& title, const wxPoint& pos, const wxSize& size, bool showAbout);
  // Sends the user messages back to standard output: messages that arrive
  // after the close (a run's last ones) are not lost.
  ~WXVeskMainFrame() override;

  void OnQuit(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnLoad(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnAddCrystal(wxCommandEvent& event);
  void OnAddPowderPattern(wxCommandEvent& event);
  void OnAddSingleCrystalData(wxCommandEvent& event);
  void OnAddMonteCarloObj(wxCommandEvent& event);
  void OnSetDebugLevel(wxCommandEvent& event);
  void OnDebugTest(wxCommandEvent& event);
  void OnToggleTooltips(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  // During a run a close that may be vetoed is: the run is asked to stop,
  // and the window closes once the run has ended (after its end save).
  // Otherwise, when the objects changed since they were last loaded or
  // saved, it asks whether to save them first (Save, Discard, Cancel).
  void OnClose(wxCloseEvent& event);

  wxNotebook* GetNotebook() const { return mpNotebook; }

  // Loads or saves a whole file as the File commands do after their dialog;
  // a failure is shown in a message box. True on success.
  bool LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);

 private:
  // A command that changes the objects is refused during a run (with a
  // message); true when it may go on.
  bool MayChangeObjects();
  // A new object from the Objects menu: named "Change Me!", its panel
  // refreshed, its notebook page shown.
  template <class T>
  void ShowNewObject(T& obj, int page);
  wxNotebook* mpNotebook;
  // The whole-file text of all objects, without its date.
  static std::string WholeFileText();
  // The objects as they are now count as saved (start, load, save).
  void NoteObjectsSaved();
  // Closing: true when nothing changed since the last load or save, or the
  // user saved or discarded the changes; false (keep the window) on Cancel
  // or a save that did not happen.
  bool MayCloseUnsaved();
  // A close came during a run: close when the run has finished.
  bool mCloseAfterRun = false;
  // The whole-file text at the last load or save.
  std::string mSavedText;
};

// The menu identifier of a main-window command, by its item label.
int MainFrameMenuId(const std::string& label);

// The tool-tip switch of "Toggle Tooltip" (on at start).
bool ToolTipsAreOn();

// The main window as the application object makes it from the settings:
// installs the GUI hooks, creates the frame and points the user-message
// hook at its status bar. GUI thread, toolkit started.
WXVeskMainFrame* StartDrelMainWindow(const DrelRunSettings& settings);
// The main window now open, or null.
WXVeskMainFrame* GetMainFrame();

// Shows the message in field 0 of the main window's status bar, from any
// thread (handed to the GUI thread); to standard output when no main window.
void InformUserStatusBar(const std::string& message);

}  // namespace Varnex

#endif
