// run_program_test.cpp - which program RUN starts, on real folders and the window-layer double
#include "app/run_program.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/test_util.h"
#include "tests/support/ui_fixture.h"

namespace {

namespace fs = tvx_test::fs;

// The files an extraction wrote, named as RUN resolves them.
class Written : public RunWrittenFiles {
 public:
  Written(std::initializer_list<const char16_t*> names) : names_(names.begin(), names.end()) {}
  bool Wrote(const std::u16string& relative) const override { return names_.count(relative) != 0; }

 private:
  std::set<std::u16string> names_;
};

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
  // The extraction wrote these under dest (and nothing else that lies there).
  const Written written{u"setup.exe", u"my app.exe", u"bin\\run.exe", u"tool.exe"};
  const Case cases[] = {
      // The extracted setup.exe, not the one planted beside the self-extractor.
      {"setup.exe",
       {{"beside", "setup.exe"}, {"dest", "setup.exe"}, {"system", "setup.exe"}},
       "dest",
       "setup.exe"},
      // The system's cmd.exe, not one in the current folder or beside, nor
      // one that was in the destination before (the extraction did not write it).
      {"cmd /c echo hi",
       {{"beside", "cmd.exe"}, {"cwd", "cmd.exe"}, {"dest", "cmd.exe"}, {"system", "cmd.exe"}},
       "system",
       "cmd.exe"},
      {"notepad readme.txt",
       {{"windows", "notepad.exe"}, {"tools", "notepad.exe"}},
       "windows",
       "notepad.exe"},
      {"helper.com -x", {{"tools", "helper.com"}}, "tools", "helper.com"},
      {"\"my app\" --quiet", {{"dest", "my app.exe"}}, "dest", "my app.exe"},
      {"bin\\run.exe", {{"dest", "bin/run.exe"}, {"system", "run.exe"}}, "dest", "bin\\run.exe"},
      {"bin/./x/../run.exe", {{"dest", "bin/run.exe"}}, "dest", "bin\\run.exe"},
      {"sub\\..\\tool -q", {{"dest", "tool.exe"}}, "dest", "tool.exe"},
      // Only the current folder has it: nothing is started.
      {"planted", {{"cwd", "planted.exe"}, {"beside", "planted.exe"}}, nullptr, nullptr},
      // In the destination, but not written by the extraction: not started,
      // bare or with a folder.
      {"planted", {{"dest", "planted.exe"}}, nullptr, nullptr},
      {"lib\\planted.exe", {{"dest", "lib/planted.exe"}}, nullptr, nullptr},
      // ".." out of the destination is refused, whatever lies there.
      {"..\\beside\\setup.exe", {{"beside", "setup.exe"}}, nullptr, nullptr},
      {"bin/../../beside/setup.exe", {{"beside", "setup.exe"}}, nullptr, nullptr},
      {"\"..\\beside\\read me.txt\"", {{"beside", "read me.txt"}}, nullptr, nullptr},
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
    const bool started = StartRunCommand(run, W("dest"), written, &name);
    if (!c.startedFolder) {
      EXPECT_FALSE(started);
      EXPECT_EQ(name, RunProgramToken(run, nullptr));  // the message names it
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

TEST_F(RunProgramTest, OnlyAFirstTokenThatIsALinkGoesToTheShellAsALink) {
  Put("dest", "setup.exe");
  const Written written{u"setup.exe"};
  std::u16string name;
  // A program whose argument holds a link is started as a program.
  EXPECT_TRUE(StartRunCommand(u"setup.exe --from=https://example.com/a", W("dest"), written, &name));
  auto calls = ui().CallsOf("CreateProcess");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts[0], W("dest") + u"\\setup.exe");
  EXPECT_EQ(calls[0].texts[1], u"setup.exe --from=https://example.com/a");
  EXPECT_EQ(ui().CountOf("ShellExecute"), 0u);

  for (const char16_t* link : {u"https://example.com/a", u"ms-settings+x.1://page"})
    EXPECT_TRUE(IsRunLink(link));
  for (const char16_t* notLink :
       {u"setup.exe", u"://x", u"1http://x", u"a b://x", u"C:\\x://y", u"mailto:a@b"})
    EXPECT_FALSE(IsRunLink(notLink));
}

TEST(RunNormalRelativePath, DotsResolvedAndOutsideRefused) {
  struct Case {
    const char16_t* path;
    const char16_t* normal;  // null: refused
  };
  const Case cases[] = {
      {u"a.exe", u"a.exe"},    {u"./a/./b.exe", u"a\\b.exe"}, {u"a//b\\c", u"a\\b\\c"},
      {u"a\\..\\b", u"b"},     {u"a/b/../../c", u"c"},        {u"..", nullptr},
      {u"..\\x.exe", nullptr}, {u"a\\..\\..\\x", nullptr},    {u"./../x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.path));
    std::u16string normal;
    EXPECT_EQ(NormalRelativePath(c.path, &normal), c.normal != nullptr);
    if (c.normal) {
      EXPECT_EQ(normal, c.normal);
    }
  }
}

// What a successful extraction wrote, as the entries name it: the file
// entries (not folders, not kept ones) after the output rules, letter case ignored.
TEST(RunExtractedEntries, TheFileEntriesButTheKeptOnes) {
  ZemEntryTable table;
  const auto add = [&](const char16_t* name, uint32_t attributes) {
    auto* e = new ZemEntry;
    e->name = ZemWcsDup(name);
    e->attributes = attributes;
    EXPECT_TRUE(table.Add(e));
    return e;
  };
  add(u"Setup.EXE", 0);
  add(u"bin", ZEM_ATTR_FOLDER);
  add(u"bin\\tool.exe", 0);
  add(u"con.exe", 0);
  add(u"a:b?.exe", 0);
  const ZemEntry* kept = add(u"kept.exe", 0);
  add(u"twice.exe", 0);
  const ZemEntry* keptTwice = add(u"twice.exe", 0);
  const std::vector<const ZemEntry*> keptList{kept, keptTwice};
  const ExtractedEntries written(table, keptList);
  for (const char16_t* yes :
       {u"setup.exe", u"SETUP.exe", u"bin\\tool.exe", u"co_.exe", u"a_b_.exe", u"twice.exe"})
    EXPECT_TRUE(written.Wrote(yes)) << tvx_test::Narrow(yes);
  for (const char16_t* no : {u"bin", u"con.exe", u"a:b?.exe", u"kept.exe", u"tool.exe", u"setup.ex", u""})
    EXPECT_FALSE(written.Wrote(no)) << tvx_test::Narrow(no);
}

TEST_F(RunProgramTest, DocumentsAndLinksOpenThroughTheShell) {
  // A document with a blank in its name, from the destination.
  Put("dest", "read me.txt");
  const Written written{u"read me.txt", u"manual.pdf"};
  std::u16string name;
  EXPECT_TRUE(StartRunCommand(u"read me.txt", W("dest"), written, &name));
  auto shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[0], u"open");
  EXPECT_EQ(shell[0].texts[1], W("dest") + u"\\read me.txt");
  EXPECT_EQ(shell[0].texts[3], W("dest"));

  // A file that CreateProcess refuses is opened, its arguments passed on.
  ui().ClearCalls();
  Put("dest", "manual.pdf");
  ui().ScriptCreateProcess(false, 193);  // ERROR_BAD_EXE_FORMAT
  EXPECT_TRUE(StartRunCommand(u"manual.pdf /page 2", W("dest"), written, &name));
  shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[1], W("dest") + u"\\manual.pdf");
  EXPECT_EQ(shell[0].texts[2], u"/page 2");

  // A link goes to the shell as it stands; a failing shell is reported.
  ui().ClearCalls();
  EXPECT_TRUE(StartRunCommand(u"https://example.com/after-setup", W("dest"), written, &name));
  shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[1], u"https://example.com/after-setup");
  ui().ScriptShellExecute(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(StartRunCommand(u"https://example.com/gone", W("dest"), written, &name));

  // A document in the destination that the extraction did not write is not opened.
  ui().ClearCalls();
  ui().ScriptShellExecute(42);
  Put("dest", "planted.txt");
  EXPECT_FALSE(StartRunCommand(u"planted.txt", W("dest"), written, &name));
  EXPECT_EQ(ui().CountOf("ShellExecute"), 0u);
}

// What could not start says why in the system's error number.
TEST_F(RunProgramTest, AFailedStartGivesTheSystemsReason) {
  struct Case {
    const char* what;
    const char16_t* run;
    std::vector<const char*> files;  // under dest, all written by the extraction
    bool scriptProcess;              // CreateProcess fails with processError
    uint32_t processError;
    std::vector<intptr_t> shell;  // ShellExecute's results, in order
    uint32_t error;
  };
  const Case cases[] = {
      {"nothing of the name", u"missing-setup.exe /q", {}, false, 0, {}, 2},
      {"outside the destination", u"..\\beside\\setup.exe", {}, false, 0, {}, 5},
      // A file named .exe that is no program: the shell cannot open it
      // either; the start's reason is told.
      {"no program", u"setup.exe /q", {"setup.exe"}, true, 193, {11}, 193},
      {"access denied", u"setup.exe", {"setup.exe"}, true, 5, {5}, 5},
      // A document with no application: the shell's reason.
      {"no application for a document", u"manual.pdf", {"manual.pdf"}, true, 193, {31}, 1155},
      {"a document the shell cannot open", u"read me.txt", {"read me.txt"}, false, 0, {5}, 5},
      {"a link the shell cannot open", u"https://example.com/gone", {}, false, 0, {2}, 2},
      {"a link without memory", u"https://example.com/big", {}, false, 0, {0}, 8},
      {"a link with no application", u"mailto-x://a", {}, false, 0, {31}, 1155},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    for (const char* f : c.files) Put("dest", f);
    if (c.scriptProcess) ui().ScriptCreateProcess(false, c.processError);
    for (intptr_t r : c.shell) ui().ScriptShellExecute(r);
    const Written written{u"setup.exe", u"manual.pdf", u"read me.txt"};
    std::u16string name;
    uint32_t error = 0;
    EXPECT_FALSE(StartRunCommand(c.run, W("dest"), written, &name, nullptr, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ui().LiveKernelHandles(), 0);
  }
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
