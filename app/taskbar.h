// taskbar.h - the extraction percentage on the dialog's taskbar button
//
// The shell announces the taskbar button with the registered message
// "TaskbarButtonCreated"; from then on TaskbarProgress holds the shell's
// taskbar list (Windows 7 and later) and turns percentages into its state and
// value calls. Nothing resets the button after an extraction.
#pragma once

#include <cstdint>

#include "platform/ui.h"

// The number of the "TaskbarButtonCreated" message, registered during static
// initialisation.
uint32_t TaskbarButtonCreatedMessage();

class TaskbarProgress {
 public:
  TaskbarProgress() = default;
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;
  // Releases the list (COM must still be running).
  ~TaskbarProgress() { ReleaseList(); }

  // On the registered message: takes dialog as the button's window and, on
  // Windows 7 or later, replaces any list held by a new one. When the new
  // list cannot be created none is held and the last value stays; otherwise
  // the last value is reset to none (-1).
  void OnTaskbarButtonCreated(zui::WindowHandle dialog);
  // A percentage, 0 to 100. A repeated value does nothing; a negative one
  // clears the progress; the first value after none switches the button to
  // the indeterminate state, later ones show the value.
  void SetTaskbarProgress(int value);
  void ReleaseList();

  bool HasList() const { return list_ != nullptr; }
  int LastValue() const { return lastValue_; }

 private:
  zui::TaskbarList* list_ = nullptr;
  int lastValue_ = -1;
  zui::WindowHandle window_ = nullptr;
};
