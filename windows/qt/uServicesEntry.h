// The Services entry on Linux: the file manager starts the program with the
// switch "-actionMenu" and the selected paths (a desktop file action and a
// file-manager script do so); that second process hands the paths to the
// running program over a local socket in the data folder and exits. The
// running program receives each selection as one list on the main thread.
//
// The socket is the file "services.sock" in the data folder, mode 0600, and
// a connection from another user is refused.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr const char* ServicesSwitch = "-actionMenu";

// "<data folder>/services.sock".
std::string ServicesSocketPath(const std::string& dataDir);

// The paths after the switch when the command line has it; none otherwise.
std::optional<std::vector<std::string>> SelectionFromCommandLine(
    const std::vector<std::string>& args);

// The second process: sends the paths (made absolute) to the running
// program; true once it has taken them. Waits at most timeoutMs.
bool ForwardSelection(const std::string& socketPath, const std::vector<std::string>& paths,
                      int timeoutMs = 5000);

class TServicesServer : public QObject {
  Q_OBJECT
 public:
  using TOnSelection = std::function<void(std::vector<std::string> paths)>;
  explicit TServicesServer(TOnSelection onSelection);
  ~TServicesServer() override;

  // Listens on the socket; false (logged) when it cannot, also when another
  // program already listens there.
  bool Start(const std::string& socketPath);

 private:
  void OnNewConnection();

  TOnSelection FOnSelection;
  QLocalServer FServer;
  std::string FPath;
};

// Whether the peer of a connected local socket runs as this user.
bool SameUserPeer(qintptr socketDescriptor);
