#include "windows/uProcessingForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "controllers/uGUI.h"

TfProcessing::TfProcessing(QWidget* parent)
    : QDialog(parent),
      FController(GUIOrNull() ? GUI().Processing() : std::make_unique<TProcessingController>()),
      FStatus(new QLabel(this)),
      FProgress(new QProgressBar(this)),
      FCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  setWindowTitle(QStringLiteral("Brelvo"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FStatus);
  layout->addWidget(FProgress);
  layout->addWidget(FCancel, 0, Qt::AlignRight);
  // A running bar: the operations report no share done.
  FProgress->setRange(0, 0);
  FProgress->hide();
  QObject::connect(FCancel, &QPushButton::clicked, this, [this] {
    FController->Cancel();
    FCancel->setEnabled(false);
  });
  FController->FormCreate(this);
}

TfProcessing::~TfProcessing() { FController->FormCreate(nullptr); }

void TfProcessing::SetStatusText(const std::string& text) { FStatus->setText(QString::fromStdString(text)); }

void TfProcessing::SetProgressVisible(bool value) { FProgress->setVisible(value); }

void TfProcessing::Close() { QDialog::close(); }

void TfProcessing::ShowInFront() {
  QDialog::show();
  raise();
  activateWindow();
}

std::unique_ptr<IProcessingWindow> TfProcessing::Create(TProcessingFormStatus status, bool showProgress) {
  auto form = std::make_unique<TfProcessing>();
  form->Controller().showProgress = showProgress;
  form->Controller().processStatus = status;
  form->Controller().AfterFormCreate();
  return form;
}
