/*
 * Connects the batch rules in logic_ to Qt: logic_ decides, and the overrides here time, ask, show
 * and close on its behalf. Events travel back through Post and the event queue, while the timer
 * and the Cancel button call logic_ directly. One progress window serves until CloseProgress lets
 * go of it; the next ShowProgress then builds a new one.
 */
#include "app/qt/QtBatchController.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include "app/DialogTexts.h"
#include "app/NativeName.h"
#include "app/qt/QtText.h"

namespace tavrelin {
namespace texts = dialog::texts;

QtBatchController::QtBatchController(QWidget* Owner) : owner_(Owner) {
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, [this] { logic_.TimerFired(); });
}

// The window may already have gone with its parent owner_; the QPointer is then null and the
// delete does nothing.
QtBatchController::~QtBatchController() { delete progress_; }

void QtBatchController::Start(const QStringList& Entries, const QString& Passphrase) {
  std::vector<std::u16string> entries;
  entries.reserve(static_cast<std::size_t>(Entries.size()));
  // Each entry is copied into a string of its own, whereas the passphrase is passed on as a view
  // of the caller's text.
  for (const QString& e : Entries) entries.emplace_back(ViewOf(e));
  logic_.Start(entries, ViewOf(Passphrase));
}

bool QtBatchController::Post(Event What) noexcept {
  // The queued call runs in the thread this object lives in, whichever thread posts, and is
  // dropped if the object goes first.
  return QMetaObject::invokeMethod(
      this, [this, What] { logic_.Deliver(What); }, Qt::QueuedConnection);
}

void QtBatchController::StartTimer(std::chrono::milliseconds Delay) { showTimer_.start(Delay); }
void QtBatchController::StopTimer() noexcept { showTimer_.stop(); }

bool QtBatchController::Ask(std::u16string_view Title, std::u16string_view Question) {
  QMessageBox Box(QMessageBox::Question, ToQString(Title), ToQString(Question),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  Box.setDefaultButton(QMessageBox::No);
  Box.setTextFormat(Qt::PlainText);
  // exec() runs a nested event loop, so posted events can reach logic_ while the question is still
  // open.
  return Box.exec() == QMessageBox::Yes;
}

// Needs an existing progress_. With an average character of 7 pixels and a screen 1366 wide, the
// smaller of 420 and 683 is taken.
int QtBatchController::PathWidth() const {
  // At most half the screen, and no wider than a line of 60 characters needs.
  const QFontMetrics Metrics = progress_->fontMetrics();
  int Width = Metrics.averageCharWidth() * 60;
  if (const QScreen* Screen = progress_->screen())
    Width = std::min(Width, Screen->availableGeometry().width() / 2);
  return Width;
}

void QtBatchController::ShowProgress(std::u16string_view Title, const dialog::Progress& Report) {
  if (!progress_) {
    progress_ = new QProgressDialog(owner_);
    progress_->setWindowTitle(ToQString(Title));
    progress_->setCancelButtonText(ToQString(texts::kProgressCancel));
    // Not modal: Exit and the close box of the dialog work while the batch runs.
    progress_->setWindowModality(Qt::NonModal);
    // Otherwise Qt would reset and hide the window by itself as soon as the value reaches 1000.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setRange(0, 1000);
    if (const QScreen* Screen = progress_->screen())
      progress_->setMaximumWidth(Screen->availableGeometry().width());
    connect(progress_, &QProgressDialog::canceled, this, [this] { logic_.Cancel(); });
    // The dialog's Exit key works here too.
    auto* Exit = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_X), progress_);
    connect(Exit, &QShortcut::activated, this, &QtBatchController::ExitRequested);
  }
  // The label and value are set before show(), so the window does not appear empty.
  UpdateProgress(Report);
  progress_->show();
}

void QtBatchController::UpdateProgress(const dialog::Progress& Report) {
  if (!progress_) return;
  const QString Path = ToQString(DecodeNativeName(Report.path));
  // Only the path is shortened, measured in the window's own font, before it goes into the label.
  const QString Shown = progress_->fontMetrics().elidedText(Path, Qt::ElideMiddle, PathWidth());
  progress_->setLabelText(ToQString(dialog::ProgressLabel(Report, ViewOf(Shown))));
  progress_->setValue(dialog::ProgressPermille(Report));
}

void QtBatchController::HideProgress() noexcept {
  if (progress_) progress_->hide();
}

void QtBatchController::CloseProgress() noexcept {
  if (!progress_) return;
  progress_->hide();
  // Deletion waits for the event loop, because a call can come from inside one of the window's own
  // signals, such as canceled.
  progress_->deleteLater();
  progress_ = nullptr;
}

void QtBatchController::ShowSummary(const dialog::Summary& Summary) {
  QMessageBox Box(Summary.tone == dialog::Summary::Tone::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::Information,
                  ToQString(Summary.title), ToQString(Summary.text), QMessageBox::Ok, owner_);
  Box.setTextFormat(Qt::PlainText);
  Box.exec();
}

// Through the event queue, so that it comes once the message box's own event loop has ended.
void QtBatchController::PostClose() noexcept {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The owner can be destroyed before this queued call runs; the QPointer is then null.
        if (owner_) owner_->close();
      },
      Qt::QueuedConnection);
}

}  // namespace tavrelin
