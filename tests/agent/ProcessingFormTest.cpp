// The install progress window on the offscreen platform.
#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <cstdlib>
#include <sstream>

#include "agent/uProcessingForm.h"
#include "tests/agent/AgentTestSupport.h"

namespace {

// Qt allows one application object in a process, so the first call creates it and later calls
// return the same one. The argument count and list are static because QApplication keeps referring
// to them. A platform already set in the environment is left as it is.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_agent";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = QApplication::instance() ? static_cast<QApplication*>(QApplication::instance())
                                                      : new QApplication(argc, argv);
  return *app;
}

TEST(ProcessingFormTest, SizesToTheAnimationAndWidensOnlyForALongText) {
  App();
  // The font belongs to the whole application, so it is put back at the end for tests that run
  // later.
  const QFont saved = QApplication::font();
  // The small font tests the least width of 300, the large one the widening for the text.
  for (int size : {9, 30}) {
    QApplication::setFont(QFont("DejaVu Sans", size));
    std::ostringstream out;
    // A QPointer becomes null when its object is deleted, so it never dangles if the window goes
    // away.
    QPointer<agent::TfProcessing> form = new agent::TfProcessing(out);
    const QLabel* label = form->Label();
    const int textWidth = QFontMetrics(QApplication::font()).horizontalAdvance(label->text());
    EXPECT_EQ(label->text().toStdString(), "Installing Brelvo. Please wait...");
    // Margin 9, animation 93 and gap 5 put the text at 107; with a margin above and below, the
    // height is 93 + 18 = 111.
    EXPECT_EQ(label->x(), 9 + 93 + 5);
    EXPECT_EQ(form->height(), 93 + 2 * 9) << size;
    EXPECT_EQ(form->width(), std::max(300, label->x() + textWidth + 12)) << size;
    if (size == 30) EXPECT_GT(form->width(), 300);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Animation()->Running());
    EXPECT_TRUE(out.str().empty()) << out.str();
    EXPECT_FALSE(form->close()) << "no closing while busy";
    // Ends the busy state, which stops the animation and lets the same close call succeed that was
    // refused just before.
    form->Processing(false, agent::InstallStatusCode);
    EXPECT_FALSE(form->Animation()->Running());
    EXPECT_TRUE(form->close());
  }
  QApplication::setFont(saved);
}

}  // namespace
