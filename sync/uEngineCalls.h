// The engines' answers to the layers below them (records, model, desktop,
// service client): installed when the engine (TSync) is made. Tests that
// judge a lower part alone derive from TEngineCalls and put their object in
// ModelServices().Engine.
#pragma once

#include "records/uModelServices.h"

class TEngineCalls : public IEngineCalls {
 public:
  std::shared_ptr<TSyncFolder> GetActiveSFolder() override;
  std::vector<std::shared_ptr<TSyncFolder>> EngineFolders() override;
  bool OnAddSiteSTask(TSyncFolder* folder, TSyncTask& task) override;
  void OnAddLocalSTask(TSyncFolder* folder, TSyncTask& task) override;
  bool KeepQueuedDeletion(int64_t id, bool isFile) override;
  void ForgetDeletionCheck(int64_t id, bool isFile) override;
  void RestoreVersionTakenByDeletion(int64_t id, bool isFile) override;
  bool KeepRefusedMove(int64_t id, bool isFile, int64_t target) override;
  bool ExcludeSTask(TSyncTask& task, const std::string& text) override;
  bool StartSFolderAnalysis(TSyncFolder& folder) override;
  bool AnalyzeLocalSubTasks(const std::string& name, const std::string& directory) override;
  void PauseSFolder(TSyncFolder& folder, bool paused) override;
  void StartSFolderQueue(TSyncFolder& folder) override;
  void SetSFolderRootUpdated(TSyncFolder& folder) override;
  void BreakSFolderSync(TSyncFolder& folder, bool silent) override;
  void ClearEngineTasks() override;
  bool WaitForAccountThreads(int64_t timeoutMs) override;
  void SetActiveRootName(const std::string& name) override;
  bool StartDTaskLoad(TDownloadTask& task, TProcessType processType, intptr_t sourceHandle) override;
  bool RemoveDTaskRows(TDownloadTask& task, TProcessType processType) override;
  void ConvertOldStateFiles(const std::string& dataDir) override;
};

// The engine's own object, the one TSync installs.
TEngineCalls& EngineCalls();
