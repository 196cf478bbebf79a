#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <string_view>

#include "app/BatchController.h"

class QWidget;

namespace tavrelin {

// The Action command's batch in Qt: dialog::BatchController's rules, with Qt's event queue, a
// QTimer, message boxes and a QProgressDialog.
class QtBatchController : public QObject, public dialog::BatchToolkit {
  Q_OBJECT

 public:
  explicit QtBatchController(QWidget* Owner);
  ~QtBatchController() override;

  [[nodiscard]] bool Busy() const noexcept { return logic_.Busy(); }

  // Does nothing while a batch runs, or without a passphrase or entries.
  void Start(const QStringList& Entries, const QString& Passphrase);

  // Exit or the close box: true when the window may close (see BatchController::MayClose).
  bool MayClose() { return logic_.MayClose(); }

  [[nodiscard]] dialog::BatchController& Logic() noexcept { return logic_; }

 signals:
  void Finished();
  // Alt+X or the close box of the progress window's owner while the progress window has the
  // focus: the dialog's Exit.
  void ExitRequested();

 private:
  bool Post(Event What) noexcept override;
  void StartTimer(std::chrono::milliseconds Delay) override;
  void StopTimer() noexcept override;
  bool Ask(std::u16string_view Title, std::u16string_view Question) override;
  void ShowProgress(std::u16string_view Title, const dialog::Progress& Report) override;
  void UpdateProgress(const dialog::Progress& Report) override;
  void HideProgress() noexcept override;
  void CloseProgress() noexcept override;
  void ShowSummary(const dialog::Summary& Summary) override;
  void Ended() override { emit Finished(); }
  void PostClose() noexcept override;
  [[nodiscard]] int PathWidth() const;

  QPointer<QWidget> owner_;
  QPointer<QProgressDialog> progress_;
  QTimer showTimer_;
  dialog::BatchController logic_{*this};  // last: its worker ends before the rest goes
};

}  // namespace tavrelin
