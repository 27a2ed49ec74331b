// The user interface the program installs: a question asked on a worker
// reaches the message dialog on the main thread and its answer comes back;
// only web addresses go to the browser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "foundation/uUserInterface.h"
#include "platform/MainThread.h"
#include "windows/qt/QtApplication.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/windows/TestApp.h"
#include "windows/uQtUserInterface.h"

namespace {

// Needs the application before the runtime is set up. The question test then plays both threads: a
// worker blocks in the dialog call while the test's own thread keeps an event loop turning to
// serve it.
class QtUserInterfaceTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    TestApp();
    RuntimeFixture::SetUp();
  }
};

TEST_F(QtUserInterfaceTest, AWorkersQuestionIsAnsweredOnTheMainThread) {
  platform::qt::TMainThreadPump pump(TestApp());
  InstallQtUserInterface(true);
  // Answers the dialog in place of a user, and is set before the worker starts. "No" differs from
  // the default button, so the default cannot pass for the answer.
  setenv(TestAnswerVariable, "no", 1);
  std::atomic<int> answer{-1};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    RMessageDlg d;
    d.Caption = "Question";
    d.Text = "Stop synchronising this folder?";
    d.DlgType = mtConfirmation;
    d.Buttons = {mbYes, mbNo};
    d.DefaultButton = mbYes;
    bool ticked = false;
    answer = MessageDlgExTHREAD(d, ticked);
    // Set after the answer is stored, so the loop below ends only once there is one.
    done = true;
  });
  // The worker waits for the main thread, so events must run here before join(). Up to 400 rounds
  // of 10 ms give about 4 seconds.
  for (int i = 0; i < 400 && !done; ++i) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  worker.join();
  unsetenv(TestAnswerVariable);
  InstallQtUserInterface(false);
  EXPECT_EQ(answer.load(), mrNo);
}

TEST(WebAddressTest, OnlyHttpAndHttpsWithAHostGoToTheBrowser) {
  struct Case {
    const char* url;
    bool web;
  };
  const Case cases[] = {
      {"https://www.brelvo.com/payment.jsp", true},
      {"http://127.0.0.1:8080/x?y=1", true},
      {"HTTPS://example.org", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/file", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"/usr/bin/xterm", false},
      {"http://", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

}  // namespace
