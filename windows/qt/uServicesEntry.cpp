/*
 * Passes a file selection from a short-lived second process to the running program over a local
 * socket. The sender finds the paths in its command line, writes them as NUL-ended strings and
 * waits for a one-byte answer. The server side claims the socket in Start, checks the user of each
 * connection, gathers bytes until the end mark, answers, and then calls the selection handler.
 * Both sides must keep to the same wire format.
 */
#include "windows/qt/uServicesEntry.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <filesystem>

#include "foundation/uLog.h"

namespace {

// Wire: each path in UTF-8 followed by a NUL byte, then one more NUL byte
// that ends the selection; the program answers one byte "1" once it took it.
constexpr char kAck = '1';

}  // namespace

std::string ServicesSocketPath(const std::string& dataDir) { return dataDir + "/services.sock"; }

std::optional<std::vector<std::string>> SelectionFromCommandLine(
    const std::vector<std::string>& args) {
  // The first switch counts and everything after it is taken as a path. A switch in last place
  // gives an empty list, which differs from no switch at all.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == ServicesSwitch) return std::vector<std::string>(args.begin() + i + 1, args.end());
  return std::nullopt;
}

bool ForwardSelection(const std::string& socketPath, const std::vector<std::string>& paths,
                      int timeoutMs) {
  QByteArray message;
  for (const std::string& p : paths) {
    // An empty path would read as the end mark, and a NUL inside a path would split it in two.
    if (p.empty() || p.find('\0') != std::string::npos) continue;
    std::error_code ec;
    // Relative paths are resolved here, because the running program may have another working
    // directory. If that fails, the path goes as given.
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    std::string full = ec ? p : abs.lexically_normal().string();
    // "/data/docs/" becomes "/data/docs", while "/" stays.
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    message.append(full.data(), static_cast<qsizetype>(full.size()));
    message.append('\0');
  }
  if (message.isEmpty()) return false;
  message.append('\0');

  QElapsedTimer timer;
  timer.start();
  // One time budget for all waits: 1200 ms into 5000 leaves 3800. The floor of 1 matters because
  // Qt takes -1 as waiting without limit.
  auto left = [&] { return std::max<int>(1, timeoutMs - static_cast<int>(timer.elapsed())); };
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(left())) return false;
  socket.write(message);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(left())) return false;
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(left())) return false;
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == kAck;
}

// The kernel supplies the peer's credentials, not the peer itself. A failed query counts as
// another user.
bool SameUserPeer(qintptr socketDescriptor) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == ::geteuid();
}

TServicesServer::TServicesServer(TOnSelection onSelection)
    : FOnSelection(std::move(onSelection)) {
  connect(&FServer, &QLocalServer::newConnection, this, &TServicesServer::OnNewConnection);
}

TServicesServer::~TServicesServer() {
  FServer.close();
}

bool TServicesServer::Start(const std::string& socketPath) {
  try {
    QString name = QString::fromStdString(socketPath);
    {
      // A socket file left by a program that ended is removed; one that
      // answers belongs to a running program and stays.
      QLocalSocket probe;
      // The probe must come before removeServer, which would otherwise take the socket file away
      // from a running program.
      probe.connectToServer(name);
      if (probe.waitForConnected(500)) {
        TLog::AddText("Services socket in use: " + socketPath, "TServicesServer.Start", false);
        return false;
      }
    }
    QLocalServer::removeServer(name);
    // Must be set before listen, which applies the access rights when it creates the socket.
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer.listen(name)) {
      TLog::AddText("Cannot listen on " + socketPath + ": " + FServer.errorString().toStdString(),
                    "TServicesServer.Start", false);
      return false;
    }
    ::chmod(socketPath.c_str(), S_IRUSR | S_IWUSR);
    FPath = socketPath;
    return true;
  } catch (...) {
    TLog::AddCurrentException("TServicesServer.Start");
    return false;
  }
}

void TServicesServer::OnNewConnection() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    // Checked before the read handler is connected, so nothing a refused peer sends is processed.
    if (!SameUserPeer(socket->socketDescriptor())) {
      TLog::AddText("Services connection of another user refused", "TServicesServer", false);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A selection may arrive in pieces; the handler's shared buffer keeps them between signals.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      // Complete once it ends with the empty path: two NUL bytes in a row,
      // or a lone NUL (no paths) which the sender never writes.
      if (buffer->size() < 2 || !buffer->endsWith(QByteArray(2, '\0'))) return;
      std::vector<std::string> paths;
      // "/a", NUL, "/b", NUL, NUL splits into "/a", "/b" and empty parts, which are dropped.
      for (const QByteArray& part : buffer->split('\0'))
        if (!part.isEmpty()) paths.push_back(part.toStdString());
      buffer->clear();
      // Answered before the handler runs, so the sender need not wait for the handler. The answer
      // means received, not processed.
      socket->write(&kAck, 1);
      socket->flush();
      socket->disconnectFromServer();
      if (paths.empty() || !FOnSelection) return;
      try {
        FOnSelection(std::move(paths));
      } catch (...) {
        TLog::AddCurrentException("TServicesServer.OnNewConnection");
      }
    });
  }
}
