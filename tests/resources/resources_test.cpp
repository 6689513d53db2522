// resources_test.cpp - the .rc file's dialog templates agree with the layouts the code knows
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "resources/program_dialogs.h"
#include "resources/resource.h"
#include "tests/support/test_util.h"

namespace {

using namespace zui;

const std::map<std::string, int64_t>& Symbols() {
  static const std::map<std::string, int64_t> m = {
      {"IDOK", kIdOk},
      {"IDCANCEL", kIdCancel},
      {"IDC_STATIC_TARGET", IDC_STATIC_TARGET},
      {"IDC_EDIT_TARGET", IDC_EDIT_TARGET},
      {"IDC_BTN_SELECT_FOLDER", IDC_BTN_SELECT_FOLDER},
      {"IDC_BTN_EXTRACT", IDC_BTN_EXTRACT},
      {"IDC_CHK_OVERWRITE", IDC_CHK_OVERWRITE},
      {"IDC_BTN_OPEN_FOLDER", IDC_BTN_OPEN_FOLDER},
      {"IDC_SEPARATOR", IDC_SEPARATOR},
      {"IDC_PROGRESS", IDC_PROGRESS},
      {"IDC_CHECK_HIDE_PASSWORD", IDC_CHECK_HIDE_PASSWORD},
      {"IDC_GROUP_PASSWORD", IDC_GROUP_PASSWORD},
      {"IDC_STATIC_PASSWORD_MSG", IDC_STATIC_PASSWORD_MSG},
      {"IDC_EDIT_PASSWORD", IDC_EDIT_PASSWORD},
      {"WS_POPUP", kWsPopup},
      {"WS_CAPTION", kWsCaption},
      {"WS_SYSMENU", kWsSysMenu},
      {"WS_BORDER", kWsBorder},
      {"WS_GROUP", kWsGroup},
      {"WS_TABSTOP", kWsTabStop},
      {"DS_SETFONT", kDsSetFont},
      {"DS_MODALFRAME", kDsModalFrame},
      {"DS_FIXEDSYS", kDsFixedSys},
      {"ES_PASSWORD", kEsPassword},
      {"ES_AUTOHSCROLL", kEsAutoHScroll},
      {"BS_AUTOCHECKBOX", kBsAutoCheckBox},
      {"BS_DEFPUSHBUTTON", kBsDefPushButton},
      {"BS_GROUPBOX", kBsGroupBox},
      {"SS_CENTERIMAGE", kSsCenterImage},
      {"SS_WORDELLIPSIS", kSsWordEllipsis},
      {"SS_ETCHEDHORZ", kSsEtchedHorz},
      {"PBS_SMOOTH", kPbsSmooth},
      {"WS_EX_STATICEDGE", kWsExStaticEdge},
  };
  return m;
}

// Both ends are inclusive, hence the + 1: in " WS_GROUP " a is 1 and b is 8, which gives 8
// characters. A blank string has no first character to find and gives an empty one.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  const size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The value of "A | B | C" with the names above; -1 for an unknown name.
int64_t Value(const std::string& expr) {
  int64_t v = 0;
  std::stringstream in(expr);
  std::string part;
  while (std::getline(in, part, '|')) {
    // Only names are looked up, so a plain number in the .rc file counts as unknown too.
    auto it = Symbols().find(Trim(part));
    if (it == Symbols().end()) {
      ADD_FAILURE() << "unknown name in the .rc file: " << Trim(part);
      return -1;
    }
    // A single id passes through unchanged, as 0 | id is id, so the same function serves ids and
    // styles.
    v |= it->second;
  }
  return v;
}

// Keeps the low byte of each unit, which is right for ASCII only; text beyond it would not come
// out as UTF-8. The string must end with a NUL.
std::string Narrow(const char16_t* s) {
  std::string r;
  for (; *s; ++s) r.push_back(static_cast<char>(*s));
  return r;
}

struct RcDialog {
  bool found = false;
  int cx = 0, cy = 0;
  int64_t style = 0;
  std::string font;
  int points = 0;
  struct Control {
    std::string text, cls;
    int64_t id, style;
    int x, y, cx, cy;
    int64_t exStyle;
  };
  // Kept in the order of the file, because the test pairs them with the layout's controls by
  // index.
  std::vector<Control> controls;
};

RcDialog ParseDialog(const std::string& rc, const std::string& name) {
  RcDialog d;
  std::stringstream in(rc);
  std::string line;
  const std::regex header("^" + name + R"(\s+DIALOGEX\s+0,\s*0,\s*(\d+),\s*(\d+)\s*$)");
  const std::regex control(
      R"re(^\s*CONTROL\s+"([^"]*)",\s*(\w+),\s*"([^"]*)",\s*([^,]+),\s*(-?\d+),\s*(-?\d+),\s*(\d+),\s*(\d+)(?:,\s*([^,]+))?\s*$)re");
  const std::regex font(R"re(^FONT\s+(\d+),\s*"([^"]*)".*$)re");
  std::smatch m;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      if (std::regex_match(line, m, header)) {
        d.found = inside = true;
        d.cx = std::stoi(m[1]);
        d.cy = std::stoi(m[2]);
      }
      continue;
    }
    if (line.rfind("STYLE ", 0) == 0) {
      d.style = Value(line.substr(6));
    } else if (std::regex_match(line, m, font)) {
      d.points = std::stoi(m[1]);
      d.font = m[2];
    } else if (std::regex_match(line, m, control)) {
      d.controls.push_back({m[1], m[3], Value(m[2]), Value(m[4]), std::stoi(m[5]), std::stoi(m[6]),
                            std::stoi(m[7]), std::stoi(m[8]), m[9].matched ? Value(m[9]) : 0});
    } else if (Trim(line) == "END") {
      break;
    }
  }
  return d;
}

TEST(Resources, DialogTemplatesMatchTheLayouts) {
  const std::string path = std::string(TVX_SOURCE_DIR) + "/resources/torvanix-sfx.rc";
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << "the source tree is not reachable: " << path;
  std::stringstream all;
  all << f.rdbuf();
  const std::string rc = all.str();
  for (const auto& [name, id] :
       {std::pair<std::string, int>{"IDD_MAIN", IDD_MAIN}, {"IDD_PASSWORD", IDD_PASSWORD}}) {
    SCOPED_TRACE(name);
    const RcDialog d = ParseDialog(rc, name);
    const DialogLayout* l = FindDialogLayout(ProgramDialogLayouts(), id);
    ASSERT_TRUE(d.found);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(d.cx, l->cx);
    EXPECT_EQ(d.cy, l->cy);
    EXPECT_EQ(d.style, l->style);
    EXPECT_EQ(d.font, Narrow(l->fontName));
    EXPECT_EQ(d.points, l->fontPoints);
    ASSERT_EQ(d.controls.size(), l->controlCount);
    for (size_t i = 0; i < l->controlCount; ++i) {
      const DialogControlLayout& c = l->controls[i];
      SCOPED_TRACE(c.id);
      EXPECT_EQ(d.controls[i].id, c.id);
      EXPECT_EQ(d.controls[i].cls, Narrow(c.className));
      EXPECT_EQ(d.controls[i].text, Narrow(c.text));
      EXPECT_EQ(d.controls[i].style, c.style);
      EXPECT_EQ(d.controls[i].x, c.x);
      EXPECT_EQ(d.controls[i].y, c.y);
      EXPECT_EQ(d.controls[i].cx, c.cx);
      EXPECT_EQ(d.controls[i].cy, c.cy);
      EXPECT_EQ(d.controls[i].exStyle, c.exStyle);
    }
  }
}

}  // namespace
