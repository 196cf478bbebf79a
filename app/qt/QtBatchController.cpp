#include "QtBatchController.h"

#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include "DialogTexts.h"
#include "NativeName.h"
#include "QtText.h"

namespace tavrelin {
namespace texts = dialog::texts;

QtBatchController::QtBatchController(QWidget* Owner) : owner_(Owner) {
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, &QtBatchController::ShowProgress);
}

QtBatchController::~QtBatchController() { CancelAndWait(); }

void QtBatchController::SetProgressDelay(int Milliseconds) {
  logic_.SetProgressDelay(std::chrono::milliseconds(Milliseconds));
}

void QtBatchController::Start(const QStringList& Entries, const QString& Passphrase) {
  if (Busy() || worker_.joinable()) return;
  std::vector<std::u16string> entries;
  entries.reserve(static_cast<std::size_t>(Entries.size()));
  for (const QString& e : Entries) entries.emplace_back(ViewOf(e));
  if (!logic_.Begin(entries, ViewOf(Passphrase),
                    [this](std::u16string_view Title, std::u16string_view Question) {
                      return Ask(Title, Question);
                    }))
    return;
  last_ = {};
  showTimer_.start(logic_.ProgressDelay());
  // The worker captures nothing but this: no copy of the passphrase goes into its state.
  worker_ = std::thread([this] {
    std::vector<dialog::FileOutcome> outcomes = logic_.Work([this](const dialog::Progress& p) {
      QMetaObject::invokeMethod(
          this, [this, p] { OnProgress(p); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        this, [this, o = std::move(outcomes)] { OnDone(o); }, Qt::QueuedConnection);
  });
}

bool QtBatchController::MayClose() {
  if (!logic_.MustAskBeforeClosing()) return true;
  if (!Ask(dialog::BatchController::CloseTitle(), dialog::BatchController::CloseQuestion()))
    return false;
  CancelAndWait();
  return true;
}

void QtBatchController::CancelAndWait() {
  logic_.Cancel();
  if (worker_.joinable()) worker_.join();
  showTimer_.stop();
  if (progress_) progress_->deleteLater();
  // The outcomes the worker posted are not shown: the window is going.
  if (logic_.Busy()) static_cast<void>(logic_.Finish({}));
}

bool QtBatchController::Ask(std::u16string_view Title, std::u16string_view Question) {
  QMessageBox Box(QMessageBox::Question, ToQString(Title), ToQString(Question),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  Box.setDefaultButton(QMessageBox::No);
  Box.setTextFormat(Qt::PlainText);
  question_ = &Box;
  const int Answer = Box.exec();
  question_ = nullptr;
  return Answer == QMessageBox::Yes;
}

int QtBatchController::PathWidth() const {
  // At most half the screen, and no wider than a line of 60 characters needs.
  const QFontMetrics Metrics = progress_->fontMetrics();
  int Width = Metrics.averageCharWidth() * 60;
  if (const QScreen* Screen = progress_->screen())
    Width = std::min(Width, Screen->availableGeometry().width() / 2);
  return Width;
}

void QtBatchController::ShowProgress() {
  if (!logic_.ShowsProgress() || progress_) return;
  progress_ = new QProgressDialog(owner_);
  progress_->setWindowTitle(ToQString(logic_.ProgressTitle()));
  progress_->setCancelButtonText(ToQString(texts::kProgressCancel));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  progress_->setRange(0, 1000);
  if (const QScreen* Screen = progress_->screen())
    progress_->setMaximumWidth(Screen->availableGeometry().width());
  connect(progress_, &QProgressDialog::canceled, this, [this] { logic_.Cancel(); });
  OnProgress(last_);
  progress_->show();
}

void QtBatchController::OnProgress(const dialog::Progress& Report) {
  last_ = Report;
  if (!progress_) return;
  const QString Path = ToQString(DecodeNativeName(Report.path));
  const QString Shown = progress_->fontMetrics().elidedText(Path, Qt::ElideMiddle, PathWidth());
  progress_->setLabelText(ToQString(dialog::ProgressLabel(Report, ViewOf(Shown))));
  progress_->setValue(dialog::ProgressPermille(Report));
}

void QtBatchController::OnDone(const std::vector<dialog::FileOutcome>& Outcomes) {
  if (worker_.joinable()) worker_.join();
  if (!logic_.Busy()) return;  // cancelled on the way out
  showTimer_.stop();
  const dialog::Summary Summary = logic_.Finish(Outcomes);
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
  }
  // A question about closing is moot once the batch is over.
  if (question_) question_->done(QMessageBox::No);
  if (!Summary.text.empty()) {
    QMessageBox Box(Summary.tone == dialog::Summary::Tone::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information,
                    ToQString(Summary.title), ToQString(Summary.text), QMessageBox::Ok, owner_);
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
  }
  emit Finished();
}

}  // namespace tavrelin
