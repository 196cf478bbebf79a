#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchController.h"

namespace tavrelin::testing {

// A toolkit for dialog::BatchController without windows: posted events wait in a queue until the
// test delivers them on its own thread, the timer fires when the test says so, questions are
// answered by a script, and what the windows would show is recorded.
class ScriptedToolkit : public dialog::BatchToolkit {
 public:
  using Answer = std::function<bool(std::u16string_view Title, std::u16string_view Question)>;

  struct Question {
    std::u16string title, text;
  };

  // Recorded on the user-interface thread (the test's).
  std::vector<Question> asked;
  std::vector<dialog::Summary> summaries;
  std::vector<std::string> windows;  // "show", "hide", "close" of the progress window
  dialog::Progress shown;            // the progress window's last report
  std::u16string progressTitle;
  bool progressVisible = false;
  bool timerRunning = false;
  std::chrono::milliseconds timerDelay{};
  int ended = 0;
  int closesPosted = 0;  // PostClose calls
  Answer answer;         // No when not set
  // Called while the summary is open (as the toolkit's event loop would run meanwhile).
  std::function<void(const dialog::Summary&)> whileSummary;
  std::atomic<bool> acceptPosts = true;
  std::atomic<int> refused = 0;  // posts not taken

  ~ScriptedToolkit() override {
    if (stalled) ADD_FAILURE() << "the batch posted nothing for a minute";
  }

  bool Post(Event What) noexcept override {
    const std::lock_guard lock(mutex_);
    if (!acceptPosts) {
      ++refused;
      return false;
    }
    queue_.push_back(What);
    posted_.notify_all();
    return true;
  }
  void StartTimer(std::chrono::milliseconds Delay) override {
    timerRunning = true;
    timerDelay = Delay;
  }
  void StopTimer() noexcept override { timerRunning = false; }
  bool Ask(std::u16string_view Title, std::u16string_view Text) override {
    asked.push_back({std::u16string(Title), std::u16string(Text)});
    return answer && answer(Title, Text);
  }
  void ShowProgress(std::u16string_view Title, const dialog::Progress& Report) override {
    windows.push_back("show");
    progressTitle = Title;
    progressVisible = true;
    shown = Report;
  }
  void UpdateProgress(const dialog::Progress& Report) override { shown = Report; }
  void HideProgress() noexcept override {
    windows.push_back("hide");
    progressVisible = false;
  }
  void CloseProgress() noexcept override {
    windows.push_back("close");
    progressVisible = false;
  }
  void ShowSummary(const dialog::Summary& Summary) override {
    summaries.push_back(Summary);
    if (whileSummary) whileSummary(Summary);
  }
  void Ended() override { ++ended; }
  void PostClose() noexcept override { ++closesPosted; }

  // The timer's time has come (if it runs).
  void FireTimer(dialog::BatchController& Controller) {
    if (!timerRunning) return;
    timerRunning = false;
    Controller.TimerFired();
  }

  // Waits for the next posted event and delivers it; the event. A batch that posts nothing for
  // a minute is taken as over (Done), so that a broken controller fails the test, not hangs it.
  Event DeliverNext(dialog::BatchController& Controller) {
    Event next;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, std::chrono::minutes(1), [this] { return !queue_.empty(); })) {
        stalled = true;
        return Event::Done;
      }
      next = queue_.front();
      queue_.pop_front();
    }
    Controller.Deliver(next);
    return next;
  }
  bool stalled = false;  // DeliverNext waited in vain

  // Delivers events until the batch's end has been delivered.
  void DeliverUntilDone(dialog::BatchController& Controller) {
    while (DeliverNext(Controller) != Event::Done) {
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Event> queue_;
};

}  // namespace tavrelin::testing
