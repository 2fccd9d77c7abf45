/*
 * Connects a crystal button to its data: ShowCrystalOf writes the current name, while
 * ChooseCrystalFor stores a pick and does not itself touch the button.
 */
#include "gui/wxScatteringDataCrystal.h"

#include "gui/wxRegistry.h"
#include "model/Crystal.h"

namespace Varnex {

void ShowCrystalOf(const ScatteringData& data, WXFieldChoice* field) {
  if (field == nullptr) return;
  const Crystal* crystal = data.GetCrystal();
  field->SetValue(crystal != nullptr ? crystal->GetName() : std::string());
}

bool ChooseCrystalFor(ScatteringData& data, wxWindow* parent) {
  int choice = -1;
  Crystal* crystal =
      WXDialogChooseFromRegistry(gCrystalRegistry, parent, "Choose a Crystal Structure:", choice);
  // Confirming an empty list also gives null here.
  if (crystal == nullptr) return false;
  data.SetCrystal(*crystal);
  return true;
}

}  // namespace Varnex
