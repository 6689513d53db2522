// run_program_test.cpp - which program RUN starts, on real folders and the window-layer double
#include "app/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/test_util.h"
#include "tests/support/ui_fixture.h"

namespace {

namespace fs = tvx_test::fs;

class RunProgramTest : public tvx_test::UiTest {
 protected:
  RunProgramTest() {
    char16_t old[4096];
    const uint32_t n = zos::GetEnvironmentVariable(u"PATH", old, 4096);
    hadPath_ = n > 0 && n < 4096;
    if (hadPath_) oldPath_.assign(old, n);
  }
  // Also between the cases of a table (Restart): empty folders again.
  void SetUp() override {
    UiTest::SetUp();
    for (const char* f : kFolders) {
      fs::remove_all(dir_ / f);
      fs::create_directories(dir_ / f);
    }
    ui().SetSystemDirectory(W("system").c_str());
    ui().SetWindowsDirectory(W("windows").c_str());
    // A relative folder in PATH names the current folder's contents: never searched.
    SetPath(u"cwd;" + W("tools"));
  }
  void TearDown() override {
    zos::SetEnvironmentVariable(u"PATH", hadPath_ ? oldPath_.c_str() : nullptr);
    UiTest::TearDown();
  }
  void SetPath(const std::u16string& value) { zos::SetEnvironmentVariable(u"PATH", value.c_str()); }
  std::u16string W(const std::string& rel) { return tvx_test::Wide(dir_ / rel); }
  // A file under one of the folders, named with a Windows separator as RUN would.
  std::u16string Put(const std::string& folder, const std::string& name) {
    tvx_test::WriteFile(dir_ / folder / name, std::string("x"));
    return W(folder) + u"\\" + tvx_test::Wide(fs::u8path(name));
  }

  static constexpr const char* kFolders[] = {"dest", "beside", "system", "windows", "tools", "cwd"};
  tvx_test::TempDir dir_;
  bool hadPath_ = false;
  std::u16string oldPath_;
};

TEST_F(RunProgramTest, TheDestinationThenTheSystemFoldersNeverTheProgramsOwnFolder) {
  struct Case {
    const char* run;
    std::vector<std::pair<const char*, const char*>> files;  // folder, name
    const char* startedFolder;  // where the application is, or null when none is found
    const char* startedName;
  };
  const Case cases[] = {
      // The extracted setup.exe, not the one planted beside the self-extractor.
      {"setup.exe",
       {{"beside", "setup.exe"}, {"dest", "setup.exe"}, {"system", "setup.exe"}},
       "dest",
       "setup.exe"},
      // The system's cmd.exe, not one in the current folder or beside.
      {"cmd /c echo hi",
       {{"beside", "cmd.exe"}, {"cwd", "cmd.exe"}, {"system", "cmd.exe"}},
       "system",
       "cmd.exe"},
      {"notepad readme.txt",
       {{"windows", "notepad.exe"}, {"tools", "notepad.exe"}},
       "windows",
       "notepad.exe"},
      {"helper.com -x", {{"tools", "helper.com"}}, "tools", "helper.com"},
      {"\"my app\" --quiet", {{"dest", "my app.exe"}}, "dest", "my app.exe"},
      {"bin\\run.exe", {{"dest", "bin/run.exe"}, {"system", "run.exe"}}, "dest", "bin\\run.exe"},
      // Only the current folder has it: nothing is started.
      {"planted", {{"cwd", "planted.exe"}, {"beside", "planted.exe"}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    Restart();
    for (const auto& f : c.files) {
      fs::create_directories((dir_ / f.first / f.second).parent_path());
      Put(f.first, f.second);
    }
    const std::u16string run = tvx_test::Wide(fs::u8path(c.run));
    std::u16string name;
    const bool started = StartRunCommand(run, W("dest"), &name);
    if (!c.startedFolder) {
      EXPECT_FALSE(started);
      EXPECT_EQ(name, run);
      EXPECT_EQ(ui().CountOf("CreateProcess"), 0u);
      EXPECT_EQ(ui().CountOf("ShellExecute"), 0u);
      continue;
    }
    EXPECT_TRUE(started);
    const auto calls = ui().CallsOf("CreateProcess");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts[0], W(c.startedFolder) + u"\\" + tvx_test::Wide(fs::u8path(c.startedName)));
    EXPECT_EQ(calls[0].texts[1], run);  // the whole RUN text is the command line
    EXPECT_EQ(ui().CurrentDirectory(), W("dest"));
    EXPECT_EQ(ui().LiveKernelHandles(), 0);
  }
}

TEST_F(RunProgramTest, DocumentsAndLinksOpenThroughTheShell) {
  // A document with a blank in its name, from the destination.
  Put("dest", "read me.txt");
  std::u16string name;
  EXPECT_TRUE(StartRunCommand(u"read me.txt", W("dest"), &name));
  auto shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[0], u"open");
  EXPECT_EQ(shell[0].texts[1], W("dest") + u"\\read me.txt");
  EXPECT_EQ(shell[0].texts[3], W("dest"));

  // A file that CreateProcess refuses is opened, its arguments passed on.
  ui().ClearCalls();
  Put("dest", "manual.pdf");
  ui().ScriptCreateProcess(false, 193);  // ERROR_BAD_EXE_FORMAT
  EXPECT_TRUE(StartRunCommand(u"manual.pdf /page 2", W("dest"), &name));
  shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[1], W("dest") + u"\\manual.pdf");
  EXPECT_EQ(shell[0].texts[2], u"/page 2");

  // A link goes to the shell as it stands; a failing shell is reported.
  ui().ClearCalls();
  EXPECT_TRUE(StartRunCommand(u"https://example.com/after-setup", W("dest"), &name));
  shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[1], u"https://example.com/after-setup");
  ui().ScriptShellExecute(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(StartRunCommand(u"https://example.com/gone", W("dest"), &name));
}

TEST(RunProgramToken, QuotedOrUpToTheFirstBlank) {
  struct Case {
    const char16_t* run;
    const char16_t* token;
    const char16_t* rest;
  };
  const Case cases[] = {
      {u"setup.exe", u"setup.exe", u""},
      {u"cmd /c echo  hi", u"cmd", u"/c echo  hi"},
      {u"\"C:\\Program Files\\x.exe\"  -a", u"C:\\Program Files\\x.exe", u"-a"},
      {u"\"unclosed quote", u"unclosed quote", u""},
      {u"tab\there", u"tab", u"here"},
  };
  for (const Case& c : cases) {
    std::u16string rest;
    EXPECT_EQ(RunProgramToken(c.run, &rest), c.token);
    EXPECT_EQ(rest, c.rest);
  }
  for (const char16_t* p : {u"C:\\x", u"d:/x", u"\\\\server\\share", u"/usr/bin"})
    EXPECT_TRUE(IsAbsoluteRunPath(p));
  for (const char16_t* p : {u"", u"x", u"C:x", u"..\\x", u"cwd"}) EXPECT_FALSE(IsAbsoluteRunPath(p));
}

}  // namespace
