/*
 * Connects the install window with the steps of its life: FormCreate borrows the window and lays
 * it out, FormShow turns on its busy state, and FormClose drops the pointer, after which FormShow
 * and Close do nothing.
 */
#include "agent/uProcessingController.h"

#include <exception>
#include <ostream>

namespace agent {

void TProcessingController::FormCreate(IProcessingForm* form) {
  try {
    Form = form;
    Form->DoFormCreate();
    Form->SetControls();
  } catch (const std::exception& e) {
    FOut << "TProcessingController.OnFormCreate: " << e.what() << std::endl;
  }
}

void TProcessingController::FormShow() {
  try {
    if (Form) Form->Processing(true, InstallStatusCode);
  } catch (const std::exception& e) {
    FOut << "TProcessingController.FormShow: " << e.what() << std::endl;
  }
}

void TProcessingController::FormClose() {
  // The window frees itself when it closes.
  Form = nullptr;
}

void TProcessingController::Close() {
  if (Form) Form->Close();
}

}  // namespace agent
