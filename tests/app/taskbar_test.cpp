// taskbar_test.cpp - the taskbar list's creation and the progress states
#include "app/taskbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ui_fixture.h"

namespace {

using namespace zui;
using tvx_test::MakeOwner;

class TaskbarTest : public tvx_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ComInitialize();
    dialog_ = MakeOwner({100, 100, 500, 400}, u"Main");
    // Whatever the setup recorded is dropped, so the counts in a test come from its own steps.
    ui().ClearCalls();
  }
  // The taskbar calls so far, as "state N" and "value N/T".
  std::vector<std::string> TaskbarCalls() {
    std::vector<std::string> r;
    for (const auto& c : ui().Calls()) {
      if (c.op == "SetProgressState") {
        EXPECT_EQ(c.window, dialog_);
        r.push_back("state " + std::to_string(c.numbers[0]));
      } else if (c.op == "SetProgressValue") {
        EXPECT_EQ(c.window, dialog_);
        r.push_back("value " + std::to_string(c.numbers[0]) + "/" + std::to_string(c.numbers[1]));
      }
    }
    return r;
  }
  WindowHandle dialog_ = nullptr;
};

TEST_F(TaskbarTest, TheButtonMessageIsRegisteredBeforeTheProgramRuns) {
  EXPECT_NE(TaskbarButtonCreatedMessage(), 0u);
  EXPECT_EQ(RegisterWindowMessage(u"TaskbarButtonCreated"), TaskbarButtonCreatedMessage());
}

TEST_F(TaskbarTest, ListOnlyFromWindows7On) {
  const struct {
    int major, minor;
    bool list;
  } cases[] = {{5, 1, false}, {6, 0, false}, {6, 1, true}, {6, 2, true}, {10, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor);
    // The counts below are per row (one creation, two progress calls), so a row depends on the log
    // starting empty here. The version has to be set before the list is asked for.
    Restart();
    ui().SetVersion(c.major, c.minor);
    TaskbarProgress t;
    t.OnTaskbarButtonCreated(dialog_);
    EXPECT_EQ(t.HasList(), c.list);
    EXPECT_EQ(t.LastValue(), -1);
    EXPECT_EQ(ui().CountOf("CoCreateInstance(TaskbarList)"), c.list ? 1u : 0u);
    t.SetTaskbarProgress(10);
    t.SetTaskbarProgress(20);
    // With a list, 10 gives "state 1" and 20 gives "value 20/100", which makes two calls.
    EXPECT_EQ(TaskbarCalls().size(), c.list ? 2u : 0u);
  }
}

TEST_F(TaskbarTest, FirstValueIsIndeterminateThenValuesAndNoRepeats) {
  TaskbarProgress t;
  t.SetTaskbarProgress(5);  // no list yet: nothing
  t.OnTaskbarButtonCreated(dialog_);
  const auto create = ui().CallsOf("CoCreateInstance(TaskbarList)");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].numbers[0], 23);
  // The first 0 turns into "state 1" and its number is not sent; the second 0 repeats it and is
  // dropped. Then 7, 42 and 100 go out once each.
  for (int v : {0, 0, 7, 7, 7, 42, 100, 100}) t.SetTaskbarProgress(v);
  EXPECT_EQ(TaskbarCalls(),
            (std::vector<std::string>{"state 1", "value 7/100", "value 42/100", "value 100/100"}));
  EXPECT_EQ(t.LastValue(), 100);
  // A negative value clears the progress; the next value starts over.
  ui().ClearCalls();
  t.SetTaskbarProgress(-1);
  // After the clear, 30 again brings just the indeterminate state, and 31 is the first number
  // sent.
  t.SetTaskbarProgress(30);
  t.SetTaskbarProgress(31);
  EXPECT_EQ(TaskbarCalls(), (std::vector<std::string>{"state 0", "state 1", "value 31/100"}));
}

TEST_F(TaskbarTest, ShellRestartReplacesTheList) {
  TaskbarProgress t;
  t.OnTaskbarButtonCreated(dialog_);
  t.SetTaskbarProgress(50);
  t.SetTaskbarProgress(60);
  t.OnTaskbarButtonCreated(dialog_);
  EXPECT_EQ(ui().CountOf("ReleaseTaskbarList"), 1u);
  EXPECT_EQ(ui().LiveTaskbarLists(), 1);
  // The reset to -1 matters: without it the 60 below would count as a repeat and the new button
  // would show nothing.
  EXPECT_EQ(t.LastValue(), -1);
  ui().ClearCalls();
  t.SetTaskbarProgress(60);
  EXPECT_EQ(TaskbarCalls(), (std::vector<std::string>{"state 1"}));
}

TEST_F(TaskbarTest, FailedCreationHoldsNoListAndKeepsTheLastValue) {
  TaskbarProgress t;
  t.OnTaskbarButtonCreated(dialog_);
  t.SetTaskbarProgress(50);
  ui().SetTaskbarCreateResult(static_cast<ComResult>(0x80040154));  // REGDB_E_CLASSNOTREG
  t.OnTaskbarButtonCreated(dialog_);
  EXPECT_FALSE(t.HasList());
  // The old list is gone although no new one came, yet the value stays 50, so the reset to -1
  // belongs to a successful creation.
  EXPECT_EQ(t.LastValue(), 50);
  EXPECT_EQ(ui().LiveTaskbarLists(), 0);
  ui().ClearCalls();
  t.SetTaskbarProgress(70);
  EXPECT_TRUE(TaskbarCalls().empty());
}

TEST_F(TaskbarTest, DestructionReleasesTheList) {
  {
    TaskbarProgress t;
    t.OnTaskbarButtonCreated(dialog_);
    EXPECT_EQ(ui().LiveTaskbarLists(), 1);
  }
  EXPECT_EQ(ui().LiveTaskbarLists(), 0);
}

}  // namespace
