// One Qt application for the whole test program, on the offscreen platform,
// so that type icons go through the main thread as in the program.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "windows/qt/QtIconPainter.h"

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
    platform::qt::InstallQtIconPainter();
  }
  void TearDown() override {
    platform::SetIconPainter(nullptr);
    FApp.reset();
  }

 private:
  int FArgc = 1;
  char FName[16] = "test_badges";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QGuiApplication> FApp;
};

const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
