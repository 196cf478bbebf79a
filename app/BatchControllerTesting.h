#pragma once

// What the dialog's tests reach behind BatchController.h: the system calls of later batches
// (slowed down, failing or throwing), the worker's start, when the progress window appears, and
// the passphrase copy. Only tests include this (the tavrelin_dialog_testing target's).

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include "app/BatchController.h"
#include "platform/Files.h"

namespace tavrelin::dialog {

struct BatchControllerTesting {
  static void SetIo(BatchController& Controller, platform::Io* Io);
  // Called where the worker would start; what it throws stands for the system's refusal.
  static void SetWorkerStart(BatchController& Controller, std::function<void()> Starting) {
    Controller.startingWorker_ = std::move(Starting);
  }
  static void SetProgressDelay(BatchController& Controller, std::chrono::milliseconds Delay) {
    Controller.delay_ = Delay;
  }
  // The copy while a batch is asked about or runs (empty otherwise).
  [[nodiscard]] static std::u16string_view PassphraseCopy(const BatchController& Controller) {
    return Controller.passphrase_.View();
  }
};

}  // namespace tavrelin::dialog
