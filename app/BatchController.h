#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine.h"

class QWidget;

namespace tavrelin {

// Runs the Action command's batch off the user-interface thread. After about half a second a
// progress window shows the file, its number and the bytes done, with a Cancel button; after a
// batch that did not fully succeed one message box lists what went wrong.
class BatchController : public QObject {
  Q_OBJECT

 public:
  explicit BatchController(QWidget* owner);
  ~BatchController() override;

  [[nodiscard]] bool Busy() const noexcept { return worker_.joinable(); }

  // Judges every entry (existing plain files only), then processes them in list order.
  // Does nothing while a batch runs.
  void Start(const QStringList& Entries, const QString& Passphrase);

  // Asks a running batch to stop after its current chunk and waits for it.
  void CancelAndWait();

  // The summary for a batch's outcomes; empty when everything was written or skipped.
  [[nodiscard]] static QString SummaryText(const std::vector<engine::FileOutcome>& outcomes);

  // Milliseconds before the progress window appears.
  void SetProgressDelay(int milliseconds) { progressDelayMs_ = milliseconds; }

  // The system calls of later batches (tests slow them down or make them fail).
  void SetIo(platform::Io* io) { io_ = io; }

 signals:
  void Finished();

 private:
  void OnProgress(const engine::Progress& progress);
  void OnDone(std::vector<engine::FileOutcome> outcomes);
  void ShowProgress();

  QPointer<QWidget> owner_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::u16string passphrase_;
  QPointer<QProgressDialog> progress_;
  QTimer showTimer_;
  int progressDelayMs_ = 500;
  engine::Progress last_;
  bool quiet_ = false;
  platform::Io* io_ = nullptr;  // set while the owner goes: no message box then
};

}  // namespace tavrelin
