// The notification window with one notice of each kind, and the callout
// hint under an input field.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <stdexcept>

#include "foundation/uHintManager.h"
#include "tests/shots/Shots.h"
#include "windows/uHintForm.h"
#include "windows/uPopupHint.h"

namespace {

// Pictures one notice through the shared hint manager. The queue is emptied first so that no
// earlier notice shows up, filled before the window is created, and emptied again for the next
// shot.
void ShootNotice(const std::string& file, const THintItemPtr& item, bool more = false) {
  HintManager().Clear();
  HintManager().AddHint(item);
  // The second notice takes the first one's type and has no header.
  if (more) HintManager().AddHint("A second notice waits behind this one.", "", item->HintType());
  TfrmHintFormEx* w = TfrmHintFormEx::Create();
  SaveWidget(w, file);
  delete w;
  HintManager().Clear();
}

THintItemPtr Notice(THintTypeEx type, const std::string& header, const std::string& msg) {
  auto item = std::make_shared<TBaseHintItem>(type);
  item->FHeader = header;
  item->FMsg = msg;
  return item;
}

}  // namespace

BRELVO_SHOT("notification", "error") {
  ShootNotice(file,
              Notice(htError, "Brelvo", "The file 'Quarterly report 2026.pdf' could not be sent: the connection "
                                        "to the service was lost."),
              true);
}

BRELVO_SHOT("notification", "error-permission") {
  ShootNotice(file, Notice(htErrorPermission, "No permission",
                           "Brelvo may not read the folder 'Documents/Private'."));
}

BRELVO_SHOT("notification", "warning") {
  ShootNotice(file, Notice(htWarning, "", "Synchronisation of 'Team photo.jpg' is waiting for free space."));
}

BRELVO_SHOT("notification", "info") {
  ShootNotice(file, Notice(htInfo, "Brelvo", "You are now a member of the shared folder 'Holidays'."));
}

BRELVO_SHOT("notification", "summary") {
  ShootNotice(file, Notice(htSummaryInfo, "", "3 files were updated, 1 file was added."));
}

BRELVO_SHOT("notification", "screenshot") {
  // The directory and the image in it are removed when dir goes out of scope, so it has to outlive
  // the ShootNotice call below.
  QTemporaryDir dir;
  const QString image = dir.filePath("Screenshot from 2026-12-17 21-00-00.png");
  QPixmap pm(640, 500);
  pm.fill(QColor(0x2B, 0x4C, 0x7E));
  {
    // The inner block ends the painter before the pixmap is saved.
    QPainter p(&pm);
    // Everything keeps a 40 pixel margin at the sides: the bar spans x 40 to 600 of 640, and the
    // blocks below fill the same width as 260 + 30 gap + 270.
    p.fillRect(40, 40, 560, 60, QColor(0xF2, 0xF4, 0xF7));
    p.fillRect(40, 130, 260, 320, QColor(0xE0, 0x8A, 0x3B));
    p.fillRect(330, 130, 270, 320, QColor(0x9E, 0xC9, 0x6B));
  }
  if (!pm.save(image, "PNG")) throw std::runtime_error("no screenshot file");
  auto item = std::make_shared<TScreenshotHintItem>();
  item->FHeader = "Screenshot saved";
  item->FMsg = "Screenshot from 2026-12-17 21-00-00.png";
  item->FImageFileName = image.toStdString();
  ShootNotice(file, item);
}

BRELVO_SHOT("hint", "popup") {
  // The label and the field are children of host, which deletes them when it leaves the scope.
  QWidget host;
  host.setWindowTitle("Preferences");
  host.resize(360, 150);
  host.setStyleSheet("background: #ECEEF1;");
  auto* label = new QLabel("Proxy port:", &host);
  label->move(20, 32);
  auto* edit = new QLineEdit("80a", &host);
  edit->setGeometry(110, 26, 120, 26);
  edit->setStyleSheet("background: white;");
  host.move(100, 100);
  host.show();
  SettleEvents();
  if (!ShowHintPanel(edit, "Please enter an integer", 5000)) throw std::runtime_error("no hint shown");
  TfPopupHint* hint = nullptr;
  // ShowHintPanel only reports success, so the hint is looked up among the top-level windows; the
  // visibility test passes over hidden ones.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = dynamic_cast<TfPopupHint*>(w); h && h->isVisible()) hint = h;
  if (!hint) throw std::runtime_error("no hint window");
  SettleEvents();
  // The hint is a window of its own: drawn over the field's window where it stands.
  QPixmap picture = host.grab();
  {
    QPainter p(&picture);
    // Both positions are on the screen, so their difference is the place inside the picture: a
    // hint at (210, 160) over a host at (100, 100) is drawn at (110, 60). What reaches beyond the
    // host's area is cut off.
    p.drawPixmap(hint->pos() - host.pos(), hint->grab());
  }
  hint->close();
  if (!picture.save(QString::fromStdString(file), "PNG")) throw std::runtime_error("could not write " + file);
}
