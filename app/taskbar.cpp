// taskbar.cpp - TaskbarProgress
#include "app/taskbar.h"

using namespace zui;

namespace {

const uint32_t g_taskbarButtonCreated = RegisterWindowMessage(u"TaskbarButtonCreated");

// CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER.
constexpr uint32_t kClassContext = 23;
constexpr uint64_t kPercentTotal = 100;

}  // namespace

uint32_t TaskbarButtonCreatedMessage() { return g_taskbarButtonCreated; }

void TaskbarProgress::OnTaskbarButtonCreated(WindowHandle dialog) {
  window_ = dialog;
  const uint32_t version = GetVersion();
  // The lowest byte is the major version and the next one the minor: 0x0106 in the low word reads
  // as 6.1.
  const uint32_t major = version & 0xFF, minor = (version >> 8) & 0xFF;
  if (major > 6 || (major == 6 && minor >= 1)) {  // Windows 7 is 6.1
    // Released before the new list is requested, so the early return below leaves list_ null.
    ReleaseList();
    TaskbarList* list = nullptr;
    if (CreateTaskbarList(kClassContext, &list) < 0 || !list) return;
    list_ = list;
  }
  lastValue_ = -1;
}

void TaskbarProgress::SetTaskbarProgress(int value) {
  if (!list_ || value == lastValue_) return;
  if (value < 0) {
    list_->SetProgressState(window_, kTbpfNoProgress);
  } else if (lastValue_ < 0) {
    // After -1, the values 0, 0, 5 give the indeterminate state, nothing, then 5 of 100; setting a
    // value also ends the indeterminate state.
    list_->SetProgressState(window_, kTbpfIndeterminate);
  } else {
    list_->SetProgressValue(window_, static_cast<uint64_t>(value), kPercentTotal);
  }
  lastValue_ = value;
}

void TaskbarProgress::ReleaseList() {
  if (list_) list_->Release();
  // Cleared so that a second call, such as the destructor's, does not release the list twice.
  list_ = nullptr;
}
