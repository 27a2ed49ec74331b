// The picture message window in its main states.
#include <QCheckBox>

#include "tests/shots/Shots.h"
#include "windows/uPNGMessage.h"

namespace {

// Walks the enum by number from 0 to kMsgDlgBtnCount - 1, so a button added to the enum and its
// count joins the picture by itself.
TMsgDlgButtons AllButtons() {
  TMsgDlgButtons all;
  for (int i = 0; i < kMsgDlgBtnCount; ++i) all.insert(static_cast<TMsgDlgBtn>(i));
  return all;
}

}  // namespace

BRELVO_SHOT("picture-message", "question") {
  auto f = NewPNGMessageForm();
  f->SetMessage("Your email address is not verified yet. Send the verification email again?",
                "Verify your email", {mbOK, mbCancel}, nullptr, false, "");
  // Overrides the caption of a button that SetMessage was given just before, so the order matters.
  f->SetButtonCaption(mbOK, "Resend");
  SaveWidget(f.get(), file);
}

BRELVO_SHOT("picture-message", "twelve-buttons") {
  auto f = NewPNGMessageForm();
  // Passes true with an id of its own, where the question shot passes false with an empty one.
  f->SetMessage("A file with this name already exists in the folder. Choose what to do with this file and the "
                "others like it.",
                "File already exists", AllButtons(), nullptr, true, "shot-twelve");
  SaveWidget(f.get(), file);
}

BRELVO_SHOT("picture-message", "error") {
  auto f = NewPNGMessageForm();
  f->SetMessage("Not enough space on the service for the files waiting to be sent.", "Need more space",
                {mbYes, mbNo}, nullptr, true, "shot-error");
  // Set on top of a message already in place, with a long text to show how the window copes with
  // it.
  f->SetError("The request failed: the connection to the service was closed before the reply came back in full");
  SaveWidget(f.get(), file);
}

BRELVO_SHOT("picture-message", "folder") {
  // The form comes from the WithDir maker because SetMessageForDir takes a folder path besides the
  // message.
  auto f = NewPNGMessageFormWithDir();
  f->SetMessageForDir("The synchronised folder cannot be found. Pick where it is now, or create it again.",
                      "Folder is missing", "/home/user/Brelvo", {mbOK, mbCancel}, nullptr, false, "");
  SaveWidget(f.get(), file);
}
