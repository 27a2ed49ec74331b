#include "tests/account/AccountFixture.h"

#include <filesystem>

#include "foundation/uFileType.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "model/uParamFiles.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"

void AccountFixture::SetUp() {
  FrameFixture::SetUp();
  CreateFileTypes();
  FStand = std::make_unique<fakeservice::TFakeAccount>((FHome.Path() / "stand-in").string());
  FStand->SetPasswordSalt(TMyProcLinks::PwdEncoding().Salt);
  FStand->Attach(FSoap);
  UseSoapStandIn(FSoap);
  TDesktop& d = Desktop();
  // The server-side settings count as read; downtime tests set the flag.
  d.FAPISettingsLoaded = true;
  d.SetLoggedIn(false);
  d.Path.myUserDir = FDataDir + "/ann";
  std::filesystem::create_directories(d.Path.myUserDir);
  InitMyWebPool(20);
  CreateGlobalAccount();

  TAccountServices& s = AccountServices();
  // The recorders capture this fixture, so TearDown has to remove them while it still exists.
  s.PostMessage = [this](intptr_t h, uint32_t msg, intptr_t p1, intptr_t p2) {
    std::lock_guard<std::mutex> g(FLock);
    FPosted.emplace_back(h, msg, p1, p2);
    return true;
  };
  s.OpenURL = [this](const std::string& url) {
    std::lock_guard<std::mutex> g(FLock);
    FPages.push_back(url);
  };
  s.StartVerifyCheck = [this] { ++FVerifyChecks; };
  FAccountCalls = std::make_unique<TAccountPatch>();
  FAccountCalls->OnAddToAccountDirs = [this](const TMyItem& folder, bool) {
    std::lock_guard<std::mutex> g(FLock);
    FFolders.push_back(folder.name);
    return true;
  };
}

void AccountFixture::TearDown() {
  FAccountCalls.reset();
  ResetAccountServices();
  ResetModelServices();
  SetTestData(nullptr);
  // The clients go before the service they talk to is stopped.
  DoneMyWebPool();
  FSoap.Stop();
  FreeGlobalDB();
  DBResetAll();
  FreeFileTypes();
  FrameFixture::TearDown();
}

AccountFixture::TStepEnd AccountFixture::RunStep(
    const std::function<platform::TThread*(TThreadEndHandler)>& start) {
  // The result is shared with the handler, which may still run after a timed-out wait has
  // returned; a reference to a local would dangle then.
  auto end = std::make_shared<TStepEnd>();
  platform::TThread* thread = start([end](platform::TThread* t) {
    if (auto* s = dynamic_cast<TLoginThread*>(t)) end->ResultText = s->resultText;
    if (auto* s = dynamic_cast<TSignUpThread*>(t)) end->ResultText = s->resultText;
    if (auto* s = dynamic_cast<TGetAccountDataThread*>(t)) end->ResultText = s->resultText;
    if (auto* s = dynamic_cast<TLoadDataThread*>(t)) end->ResultText = s->resultText;
    end->Done = true;
  });
  // A null thread means the step did not start: there is nothing to wait for, and Done stays false
  // unless the handler has already run.
  end->Started = thread != nullptr;
  if (end->Started) {
    EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return end->Done; }, 8000));
  }
  return *end;
}

AccountFixture::TStepEnd AccountFixture::SignIn(const std::string& login, const std::string& password,
                                                bool loopSOAP) {
  Account().SetLogin(login);
  // Tests pass the plain password; the account receives it already converted.
  Account().SetPassword(TMyProcLinks::passwordToMD5(password));
  return RunStep([&](TThreadEndHandler h) { return Account().SignIn(std::move(h), WindowHandle, false, loopSOAP); });
}

AccountFixture::TStepEnd AccountFixture::GetData(bool loopSOAP) {
  return RunStep([&](TThreadEndHandler h) { return Account().GetData(std::move(h), WindowHandle, loopSOAP); });
}

AccountFixture::TStepEnd AccountFixture::LoadData() {
  return RunStep([&](TThreadEndHandler h) { return Account().LoadData(std::move(h), WindowHandle); });
}

std::string AccountFixture::DBFile() const { return Desktop().Path.myUserDir + "/sync.db"; }

std::vector<std::string> AccountFixture::OpenedPages() {
  std::lock_guard<std::mutex> g(FLock);
  return FPages;
}

std::vector<std::string> AccountFixture::AddedFolders() {
  std::lock_guard<std::mutex> g(FLock);
  return FFolders;
}

size_t AccountFixture::CountPosted(uint32_t msg, intptr_t p1, intptr_t p2) {
  std::lock_guard<std::mutex> g(FLock);
  size_t n = 0;
  // All four values must match, so a message posted to another window does not count.
  for (const auto& [h, m, a, b] : FPosted)
    if (h == WindowHandle && m == msg && a == p1 && b == p2) ++n;
  return n;
}
