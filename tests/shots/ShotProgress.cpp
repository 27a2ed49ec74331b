// The progress window of long operations.
#include "tests/shots/Shots.h"
#include "windows/uProcessingForm.h"

BRELVO_SHOT("progress", "unlink") {
  auto window = TfProcessing::Create(pfsUnlinkAccount, true);
  SaveWidget(dynamic_cast<QWidget*>(window.get()), file);
}
