// The runtime of one test with a fake secret store and no installed
// database, service or sync engine (each test installs the fakes it needs).
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "records/uModelServices.h"
#include "platform/SecretStore.h"
#include "tests/support/RuntimeFixture.h"

class ModelFixture : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    FSecrets = std::make_shared<platform::TMemorySecretStore>();
    platform::SetSystemSecretStore(FSecrets);
    ResetModelServices();
  }
  void TearDown() override {
    ResetModelServices();
    platform::ResetSystemSecretStore();
    RuntimeFixture::TearDown();
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  std::shared_ptr<platform::TMemorySecretStore> FSecrets;
};
