/*
 * Runs a modal folder chooser and asks the desktop's file manager over D-Bus to show an item. The
 * D-Bus attempt goes through connection, service lookup, call and reply; a failure at any of
 * these, returned or thrown, ends in the base class's ShowInFileManager. Exceptions from the
 * chooser or the D-Bus attempt are logged and go no further.
 */
#include "windows/uQtAppPlatform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

#include "foundation/uLog.h"

namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kObject = "/org/freedesktop/FileManager1";

}  // namespace

bool TQtAppPlatform::SelectDirectory(const std::string& caption, std::string& directory) {
  try {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(caption),
                       QString::fromStdString(directory));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setObjectName("SelectDirectory");
    // `directory` is written only after an accepted choice, so a cancel leaves the caller's value
    // as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    QFileInfo chosen(dialog.selectedFiles().first());
    directory = (chosen.isFile() ? chosen.absolutePath() : chosen.absoluteFilePath()).toStdString();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.AdvSelectDirectory");
    return false;
  }
}

bool ShowItemOverDBus(const std::string& path, int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  if (names) {
    const bool running = names->isServiceRegistered(kService);
    // A service that is not running still counts if the bus can start it on demand; the call below
    // then does so.
    const bool startable = names->activatableServiceNames().value().contains(kService);
    if (!running && !startable) return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kService, "ShowItems");
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  call << QStringList{uri} << QString();
  // Blocks the calling thread for up to timeoutMs. A time-out comes back as an error message, not
  // a reply, and so gives false.
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void TQtAppPlatform::ShowInFileManager(const std::string& path) {
  if (path.empty()) return;
  try {
    if (ShowItemOverDBus(path, FileManagerTimeoutMs)) return;
  } catch (...) {
    TLog::AddCurrentException("TLocalProc.BrowseFolderAndSelectItem");
  }
  IAppPlatform::ShowInFileManager(path);
}

void InstallQtAppPlatform(bool on) { platform::SetAppPlatform(on ? std::make_shared<TQtAppPlatform>() : nullptr); }
