#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <string_view>
#include <thread>
#include <vector>

#include "BatchController.h"

class QWidget;

namespace tavrelin {

// Runs the Action command's batch on a worker thread, with the rules of dialog::BatchController:
// asks first about a weak passphrase, shows the progress window with Abbrechen after a moment,
// and one message at the end about whatever was not done.
class QtBatchController : public QObject {
  Q_OBJECT

 public:
  explicit QtBatchController(QWidget* Owner);
  ~QtBatchController() override;

  [[nodiscard]] bool Busy() const noexcept { return logic_.Busy(); }

  // Does nothing while a batch runs, or without a passphrase or entries.
  void Start(const QStringList& Entries, const QString& Passphrase);

  // Exit or the close box: true when the window may close. While a batch runs, asks first; Yes
  // cancels the batch and waits for it, without a message.
  bool MayClose();

  void SetProgressDelay(int Milliseconds);
  void SetIo(platform::Io* Io) { logic_.SetIo(Io); }
  [[nodiscard]] const dialog::BatchController& Logic() const noexcept { return logic_; }

 signals:
  void Finished();

 private:
  void CancelAndWait();
  bool Ask(std::u16string_view Title, std::u16string_view Question);
  void ShowProgress();
  void OnProgress(const dialog::Progress& Report);
  void OnDone(const std::vector<dialog::FileOutcome>& Outcomes);
  [[nodiscard]] int PathWidth() const;

  QPointer<QWidget> owner_;
  dialog::BatchController logic_;
  std::thread worker_;
  QPointer<QProgressDialog> progress_;
  QPointer<QMessageBox> question_;  // while a question is open
  QTimer showTimer_;
  dialog::Progress last_;
};

}  // namespace tavrelin
