// The agent's install progress window.
#include <iostream>

#include "agent/uProcessingForm.h"
#include "tests/shots/Shots.h"

BRELVO_SHOT("install", "busy") {
  auto* window = new agent::TfProcessing(std::cerr);
  SaveWidget(window, file);
  // The picture is already on disk here, so this call changes nothing in it.
  window->Processing(false, agent::InstallStatusCode);
  window->close();
}
