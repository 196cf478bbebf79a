#include "BatchController.h"

#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QWidget>

#include "BatchTexts.h"
#include "NativeName.h"
#include "SecureWipe.h"

namespace tavrelin {

BatchController::BatchController(QWidget* owner) : owner_(owner) {
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, &BatchController::ShowProgress);
}

BatchController::~BatchController() {
  quiet_ = true;
  CancelAndWait();
}

void BatchController::Start(const QStringList& Entries, const QString& Passphrase) {
  if (Busy()) return;
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(Entries.size()));
  for (const QString& e : Entries) entries.push_back(EncodeNativeName(e).toStdString());
  passphrase_.assign(reinterpret_cast<const char16_t*>(Passphrase.utf16()),
                     static_cast<std::size_t>(Passphrase.size()));
  cancel_ = false;
  last_ = {};
  showTimer_.start(progressDelayMs_);

  worker_ = std::thread([this, entries = std::move(entries)] {
    engine::Options options;
    options.keepReplaced = true;
    options.io = io_;
    options.cancelled = [this] { return cancel_.load(); };
    options.onProgress = [this](const engine::Progress& p) {
      QMetaObject::invokeMethod(
          this, [this, p] { OnProgress(p); }, Qt::QueuedConnection);
    };
    // Existence is judged for every entry before the first file is processed.
    std::vector<engine::FileOutcome> outcomes =
        engine::EncodeFiles(engine::ExistingFiles(entries), passphrase_, options);
    QMetaObject::invokeMethod(
        this, [this, o = std::move(outcomes)]() mutable { OnDone(std::move(o)); },
        Qt::QueuedConnection);
  });
}

void BatchController::CancelAndWait() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  showTimer_.stop();
  if (progress_) progress_->deleteLater();
  SecureWipe(passphrase_);
}

void BatchController::ShowProgress() {
  if (!Busy() || progress_) return;
  progress_ = new QProgressDialog(owner_);
  progress_->setWindowTitle(texts::kProgressTitle);
  progress_->setCancelButtonText(texts::kProgressCancel);
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  progress_->setRange(0, 1000);
  connect(progress_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
  OnProgress(last_);
  progress_->show();
}

void BatchController::OnProgress(const engine::Progress& p) {
  last_ = p;
  if (!progress_) return;
  const QLocale locale(QLocale::German);
  progress_->setLabelText(texts::kProgressLabel.arg(p.fileIndex + 1)
                              .arg(p.fileCount)
                              .arg(DecodeNativeName(p.path))
                              .arg(locale.formattedDataSize(static_cast<qint64>(p.bytesDone)))
                              .arg(locale.formattedDataSize(static_cast<qint64>(p.bytesTotal))));
  const double fraction =
      p.bytesTotal ? static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesTotal) : 1.0;
  progress_->setValue(static_cast<int>(1000 * std::min(1.0, fraction)));
}

void BatchController::OnDone(std::vector<engine::FileOutcome> outcomes) {
  if (worker_.joinable()) worker_.join();
  showTimer_.stop();
  SecureWipe(passphrase_);
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
  }
  const QString summary = SummaryText(outcomes);
  if (!summary.isEmpty() && !quiet_) {
    QMessageBox box(QMessageBox::Warning, texts::kSummaryTitle, summary, QMessageBox::Ok, owner_);
    box.exec();
  }
  emit Finished();
}

QString BatchController::SummaryText(const std::vector<engine::FileOutcome>& outcomes) {
  QStringList problems, notProcessed;
  for (const engine::FileOutcome& o : outcomes) {
    const QString path = DecodeNativeName(o.path);
    if (o.status == engine::FileStatus::NotProcessed)
      notProcessed << path;
    else if (o.status != engine::FileStatus::Written && o.status != engine::FileStatus::Skipped)
      problems << path + QStringLiteral(": ") + texts::Reason(o);
  }
  if (problems.isEmpty() && notProcessed.isEmpty()) return {};
  QString text = texts::kSummaryHead + QStringLiteral("\n") + problems.join(QStringLiteral("\n"));
  if (!notProcessed.isEmpty())
    text += QStringLiteral("\n\n") + texts::kSummaryNotProcessed + QStringLiteral("\n") +
            notProcessed.join(QStringLiteral("\n"));
  return text;
}

}  // namespace tavrelin
