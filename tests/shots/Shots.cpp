/*
 * Keeps the list of named drawing functions and gives them the means to show a widget, let its
 * events run and write it as a PNG, with an exception on failure.
 */
#include "tests/shots/Shots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <stdexcept>

// A static inside the function is created on first use, so registrars in other files can add to it
// during start-up in whatever order they run.
std::vector<TShot>& RegisteredShots() {
  static std::vector<TShot> shots;
  return shots;
}

TShotRegistrar::TShotRegistrar(const char* window, const char* state,
                               std::function<void(const std::string&)> render) {
  RegisteredShots().push_back({window, state, std::move(render)});
}

void SettleEvents(int ms) {
  QElapsedTimer timer;
  timer.start();
  // Handles events at least once, even when ms is 0.
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < ms);
}

void SaveWidget(QWidget* widget, const std::string& file) {
  if (!widget) throw std::runtime_error("no widget to draw for " + file);
  widget->show();
  widget->raise();
  SettleEvents();
  const QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG"))
    throw std::runtime_error("could not write " + file);
}
