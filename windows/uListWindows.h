// What the list windows (tasks, recycle bin, file versions) share: their
// row pictures, and how the running program opens them (InstallListWindows).
// The busy overlay and the message registration are the window kit's.
//
// Threading: main thread only.
#pragma once

#include <QPixmap>
#include <QWidget>



class TGUI;

// The pictures of the rows, drawn once (16 x 16).
enum TListPicture {
  lpBusy,       // checking, starting or stopping
  lpWaiting,    // ready or stopped
  lpError,
  lpUpload,
  lpDownload,
  lpFile,
  lpFolder,
  lpDelete,     // a version's delete picture
  lpRestore,    // a version's restore picture
  lpPageLeft,
  lpPageRight,
};
const QPixmap& ListPicture(TListPicture kind);

// Installs (on) or removes (off) the tasks windows' factory and the
// openers of the recycle-bin and file-versions windows on the run's
// controllers. Off also frees the tasks windows and closes the others:
// before the window system goes.
void InstallListWindows(TGUI& gui, bool on);
