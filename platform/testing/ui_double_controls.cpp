// ui_double_controls.cpp - the double's message machinery, control procedures and waiting
#include "platform/testing/ui_double_internal.h"

namespace zui::testing {

// ---- the message machinery ----

void Post(WindowObject* w, uint32_t m, WParam wp, LParam lp, bool shift) {
  // The entry is stamped with the virtual clock at posting time. The shift flag travels beside the
  // message and becomes the current shift state when TakeQueued takes the entry.
  S().queue.push_back({{w, m, wp, lp, S().now, {0, 0}}, shift});
}

void SetFocusTo(WindowObject* w) { S().focus = w; }

// The tab stops of a dialog in creation order.
std::vector<WindowObject*> TabStops(WindowObject* dlg) {
  std::vector<WindowObject*> r;
  // Depth first, a control before its own children. The walk goes down into each live child, tab
  // stop or not, so controls nested in a plain container are found too.
  std::function<void(WindowObject*)> walk = [&](WindowObject* p) {
    for (WindowObject* c : p->children) {
      if (!c->alive) continue;
      if ((c->style & kWsTabStop) && (c->style & kWsVisible) && !(c->style & kWsDisabled)) r.push_back(c);
      walk(c);
    }
  };
  walk(dlg);
  return r;
}

bool IsPushButton(const WindowObject* w) {
  if (w->className != u"button") return false;
  const uint32_t t = w->style & kBsTypeMask;
  return t == kBsPushButton || t == kBsDefPushButton;
}

void MoveDialogFocus(WindowObject* dlg, bool backwards) {
  std::vector<WindowObject*> stops = TabStops(dlg);
  // With no tab stop the focus and the default button stay as they are.
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), S().focus);
  size_t next;
  // When the focus is not on one of the stops, moving forwards enters at the first stop and
  // backwards at the last.
  if (it == stops.end()) {
    next = backwards ? stops.size() - 1 : 0;
  } else {
    const size_t i = static_cast<size_t>(it - stops.begin());
    // Adding the size before subtracting 1 keeps the unsigned index from wrapping below zero: with
    // 3 stops, going back from 0 gives (0 + 3 - 1) % 3 = 2.
    next = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
  }
  SetFocusTo(stops[next]);
  // The dialog manager makes a push button that gets the focus the default one.
  if (IsPushButton(stops[next])) dlg->defId = stops[next]->id;
}

// Looks at direct children only; when ids repeat, the first live child in the list wins.
WindowObject* ChildById(const WindowObject* parent, int id) {
  if (!Live(parent)) return nullptr;
  for (WindowObject* c : parent->children) {
    if (c->alive && c->id == id) return c;
  }
  return nullptr;
}

void ClickButton(WindowObject* b) {
  if ((b->style & kBsTypeMask) == kBsGroupBox) return;
  // The check flips before the parent hears of the click, so a handler that reads it sees the new
  // state.
  if ((b->style & kBsTypeMask) == kBsAutoCheckBox) b->check = b->check ? 0 : 1;
  if (Live(b->parent)) {
    // Delivered at once, not queued. The handler may destroy the button or its parent, so nothing
    // here uses b afterwards.
    Deliver(b->parent, kWmCommand, MakeWParam(static_cast<uint16_t>(b->id), kBnClicked),
            reinterpret_cast<LParam>(b));
  }
}

std::vector<CharRange> FindLinks(const std::u16string& t) {
  std::vector<CharRange> r;
  size_t i = 0;
  auto starts = [&](size_t at, const char16_t* p) {
    const size_t n = std::char_traits<char16_t>::length(p);
    // substr cuts the piece short near the end of the text, so a partial prefix there just
    // compares unequal. Lower makes the match ignore case.
    return Lower(t.substr(at, n)) == p;
  };
  while (i < t.size()) {
    const bool atWordStart = i == 0 || t[i - 1] == u' ' || t[i - 1] == u'\n' || t[i - 1] == u'\r' ||
                             t[i - 1] == u'\t' || t[i - 1] == u'(';
    if (atWordStart && (starts(i, u"http://") || starts(i, u"https://") || starts(i, u"www."))) {
      size_t e = i;
      while (e < t.size() && t[e] != u' ' && t[e] != u'\n' && t[e] != u'\r' && t[e] != u'\t' && t[e] != u')')
        ++e;
      r.push_back({static_cast<int32_t>(i), static_cast<int32_t>(e)});
      i = e;
    } else {
      ++i;
    }
  }
  return r;
}

LResult CommonProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  switch (m) {
    case kWmSetText:
      w->text = Str(reinterpret_cast<const char16_t*>(lp));
      return 1;
    case kWmGetText: {
      // The size counts the terminator, so 0 leaves no room even for that, and wp - 1 below would
      // wrap. With "hello" and a size of 4, "hel" and a zero are written and 3 is returned.
      if (wp == 0) return 0;
      const size_t n = std::min(w->text.size(), static_cast<size_t>(wp) - 1);
      char16_t* out = reinterpret_cast<char16_t*>(lp);
      std::copy(w->text.begin(), w->text.begin() + static_cast<std::ptrdiff_t>(n), out);
      out[n] = 0;
      return static_cast<LResult>(n);
    }
    case kWmGetTextLength:
      return static_cast<LResult>(w->text.size());
    case kWmSetFont:
      w->font = reinterpret_cast<GdiObject*>(wp);
      return 0;
    case kWmGetFont:
      return reinterpret_cast<LResult>(w->font);
    case kWmSetIcon: {
      // Any value other than kIconBig uses slot 0. The icon it replaces is handed back to the
      // sender.
      const int which = wp == kIconBig ? 1 : 0;
      IconObject* old = w->icons[which];
      w->icons[which] = reinterpret_cast<IconObject*>(lp);
      return reinterpret_cast<LResult>(old);
    }
    case kWmCancelMode:
      if (S().capture == w) S().capture = nullptr;
      return 0;
    case kWmNcHitTest:
      return kHtClient;
    default:
      return 0;
  }
}

LResult RichEditProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  const int32_t len = static_cast<int32_t>(w->text.size());
  switch (m) {
    case kEmExSetSel: {
      const CharRange* r = reinterpret_cast<const CharRange*>(lp);
      int32_t a = r->cpMin, b = r->cpMax;
      // The end is settled first because a negative start copies it. With 5 characters, {0, -1}
      // selects {0, 5} and {-1, -1} puts the caret at {5, 5}.
      if (b < 0 || b > len) b = len;
      if (a < 0) a = b;
      if (a > len) a = len;
      // Ends given in reverse are sorted, so the lengths computed from cpMax - cpMin are not
      // negative.
      w->sel = {std::min(a, b), std::max(a, b)};
      return w->sel.cpMax;
    }
    case kEmExGetSel:
      *reinterpret_cast<CharRange*>(lp) = w->sel;
      return 0;
    case kEmGetSelText: {
      // No size comes with this message: the sender's buffer must hold the selected text plus a
      // terminator.
      char16_t* out = reinterpret_cast<char16_t*>(lp);
      const int32_t n = w->sel.cpMax - w->sel.cpMin;
      std::copy(w->text.begin() + w->sel.cpMin, w->text.begin() + w->sel.cpMax, out);
      out[n] = 0;
      return n;
    }
    case kEmReplaceSel: {
      const std::u16string ins = Str(reinterpret_cast<const char16_t*>(lp));
      w->text.replace(static_cast<size_t>(w->sel.cpMin), static_cast<size_t>(w->sel.cpMax - w->sel.cpMin),
                      ins);
      // The selection collapses to a caret behind the new text: replacing {1, 3} of "abcd" with
      // "XYZ" gives "aXYZd" and the caret {4, 4}.
      const int32_t at = w->sel.cpMin + static_cast<int32_t>(ins.size());
      w->sel = {at, at};
      return 0;
    }
    case kEmHideSelection:
      w->hideSelection = wp != 0;
      return 0;
    case kEmSetCharFormat:
      // Formats are only collected in order of arrival; the text itself carries no formatting
      // here.
      w->formats.push_back(*reinterpret_cast<const CharFormat*>(lp));
      return 1;
    case kEmGetEventMask:
      return static_cast<LResult>(w->eventMask);
    case kEmSetEventMask: {
      const uint32_t old = w->eventMask;
      w->eventMask = static_cast<uint32_t>(lp);
      return static_cast<LResult>(old);
    }
    case kEmAutoUrlDetect:
      w->autoUrl = wp != 0;
      return 0;
    case kWmMouseMove:
    case kWmLButtonDown:
    case kWmLButtonUp: {
      // Links are reported only when the event mask asks for them, URL detection is on and there
      // is a live parent to tell.
      if (!(w->eventMask & kEnmLink) || !w->autoUrl || !Live(w->parent)) return 0;
      for (const CharRange& r : FindLinks(w->text)) {
        if (lp >= r.cpMin && lp < r.cpMax) {
          // The notification lives on the stack. That is enough because Deliver returns only after
          // the parent has handled it, but a handler must not keep the pointer.
          LinkNotify n{};
          n.header = {w, static_cast<uintptr_t>(w->id), kEnLink};
          n.msg = m;
          n.wParam = wp;
          n.lParam = lp;
          n.range = r;
          Deliver(w->parent, kWmNotify, static_cast<WParam>(w->id), reinterpret_cast<LParam>(&n));
          break;
        }
      }
      return 0;
    }
    default:
      return CommonProc(w, m, wp, lp);
  }
}

LResult PickerProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  PickerRecord& p = S().lastPicker;
  if (m == kBffmSetSelection) {
    p.selectionSent = true;
    p.selectionIsPath = wp != 0;
    // Only a true wParam marks lParam as a string; otherwise it is left unread and the earlier
    // selection stays.
    if (wp) p.selection = Str(reinterpret_cast<const char16_t*>(lp));
    return 0;
  }
  if (m == kBffmSetStatusText) {
    p.statusTexts.push_back(Str(reinterpret_cast<const char16_t*>(lp)));
    return 0;
  }
  return CommonProc(w, m, wp, lp);
}

LResult ControlProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  // Checked before the class name, so a picker window gets the picker's messages whatever its
  // class.
  if (w->picker) return PickerProc(w, m, wp, lp);
  const std::u16string& c = w->className;
  if (c == u"button") {
    switch (m) {
      case kBmGetCheck:
        return w->check;
      case kBmSetCheck:
        w->check = static_cast<int>(wp);
        return 0;
      case kBmClick:
      // The button-up message alone counts as a click; no earlier button-down is required.
      case kWmLButtonUp:
        ClickButton(w);
        return 0;
      case kWmKeyUp:
        if (wp == kVkSpace) ClickButton(w);
        return 0;
      default:
        break;
    }
  } else if (c == u"edit") {
    switch (m) {
      case kEmSetPasswordChar:
        w->passwordChar = static_cast<char16_t>(wp);
        // The style bit follows the character, so both agree on whether the text is masked.
        if (wp) {
          w->style |= kEsPassword;
        } else {
          w->style &= ~static_cast<uint32_t>(kEsPassword);
        }
        return 0;
      case kEmGetPasswordChar:
        return w->passwordChar;
      case kEmSetReadOnly:
        if (wp) {
          w->style |= kEsReadOnly;
        } else {
          w->style &= ~static_cast<uint32_t>(kEsReadOnly);
        }
        return 1;
      default:
        break;
    }
  } else if (c == u"msctls_progress32") {
    switch (m) {
      case kPbmSetRange32: {
        // The previous range is packed with the minimum in the low word and the maximum in the
        // high word: 0 to 100 gives 100 << 16 = 6553600.
        const LResult old = (w->rangeMin & 0xFFFF) | (static_cast<LResult>(w->rangeMax & 0xFFFF) << 16);
        w->rangeMin = static_cast<int>(wp);
        w->rangeMax = static_cast<int>(lp);
        return old;
      }
      case kPbmSetPos: {
        const int old = w->pos;
        // std::clamp needs rangeMin <= rangeMax. In a range of 0 to 100, a position of 150 is
        // stored as 100.
        w->pos = std::clamp(static_cast<int>(wp), w->rangeMin, w->rangeMax);
        return old;
      }
      case kPbmGetPos:
        return w->pos;
      default:
        break;
    }
  } else if (c == u"richedit20w") {
    return RichEditProc(w, m, wp, lp);
  }
  return CommonProc(w, m, wp, lp);
}

LResult DefDialogProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  switch (m) {
    case kDmGetDefId:
      // A default id of 0 means none and gives a plain 0, without the kDcHasDefId mark in the high
      // word.
      return w->defId ? static_cast<LResult>(MakeWParam(static_cast<uint16_t>(w->defId), kDcHasDefId)) : 0;
    case kDmSetDefId:
      w->defId = static_cast<int>(wp);
      return 1;
    case kWmClose: {
      WindowObject* cancel = ChildById(w, kIdCancel);
      // Closing turns into a posted cancel command, so the dialog acts on it when the queue is
      // next read. A disabled cancel button blocks it; a missing one does not, and lParam is then
      // null.
      if (!cancel || !(cancel->style & kWsDisabled)) {
        Post(w, kWmCommand, MakeWParam(kIdCancel, kBnClicked), reinterpret_cast<LParam>(cancel));
      }
      return 0;
    }
    default:
      return CommonProc(w, m, wp, lp);
  }
}

LResult Deliver(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  if (!Live(w)) return 0;
  if (w->dialog) {
    // Cleared first so that a result left by an earlier message is not returned for this one.
    w->msgResult = 0;
    const LResult r = w->dialog->DialogProc(m, wp, lp);
    // The dialog procedure may have destroyed its own window; default handling must not run on it
    // then.
    if (!Live(w)) return r;
    // Zero means the dialog did not handle the message. For a handled one the answer is msgResult,
    // except for WM_INITDIALOG, whose return value is itself the answer.
    if (r == 0) return DefDialogProc(w, m, wp, lp);
    if (m == kWmInitDialog) return r;
    return w->msgResult;
  }
  if (w->isDialog) return DefDialogProc(w, m, wp, lp);
  return ControlProc(w, m, wp, lp);
}

// ---- waiting ----
bool Matches(const Message& msg, WindowObject* filter, uint32_t first, uint32_t last) {
  if (filter && msg.window != filter && !IsAncestor(filter, msg.window)) return false;
  // A range of 0 to 0 means no limit on the message number.
  if (first == 0 && last == 0) return true;
  return msg.message >= first && msg.message <= last;
}

bool TakeQueued(Message* out, WindowObject* filter, uint32_t first, uint32_t last, bool remove) {
  State& s = S();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    // Entries that do not match are skipped and keep their place for a later, wider request.
    if (!Matches(it->msg, filter, first, last)) continue;
    *out = it->msg;
    s.currentShift = it->shift;
    if (remove) s.queue.erase(it);
    return true;
  }
  return false;
}

bool TakePaint(Message* out) {
  for (auto& w : S().windows) {
    if (w->alive && w->dirty && VisibleChain(w.get())) {
      // Cleared on taking, or the same window would be painted again and again and the timers and
      // idle actions would never get their turn.
      w->dirty = false;
      *out = {w.get(), kWmPaint, 0, 0, S().now, {0, 0}};
      return true;
    }
  }
  return false;
}

bool TakeTimer(Message* out) {
  State& s = S();
  for (Timer& t : s.timers) {
    // The signed difference keeps the test right when the 32-bit clock wraps: now 5 and due
    // 0xFFFFFFFB differ by 10, so the timer is due.
    if (static_cast<int32_t>(s.now - t.due) >= 0) {
      // Counted from now and not from the old due time, so missed periods merge: due at 1000 with
      // period 100, taken at 1350, gives one message and is next due at 1450.
      t.due = s.now + t.period;
      *out = {t.window, kWmTimer, t.id, 0, s.now, {0, 0}};
      return true;
    }
  }
  return false;
}

void RunAction(std::deque<std::function<void()>>& q) {
  // Taken off the queue before it runs, since the action may add further actions or wait for
  // messages itself and must not find itself at the front.
  std::function<void()> a = std::move(q.front());
  q.pop_front();
  S().idleSpent = 0;
  S().exhausted = false;
  a();
}

// The next message for GetMessage (wait) or PeekMessage; false when a peek
// finds nothing. A quit (real or for an exhausted script) is a WM_QUIT message.
bool NextMessage(Message* out, WindowObject* filter, uint32_t first, uint32_t last, bool wait, bool remove) {
  State& s = S();
  for (;;) {
    if (TakeQueued(out, filter, first, last, remove)) return true;
    // Tested after the queue, so messages already posted that match the filter come out before the
    // quit.
    if (s.quitPosted) {
      if (remove) s.quitPosted = false;
      *out = {nullptr, kWmQuit, static_cast<WParam>(s.quitCode), 0, s.now, {0, 0}};
      return true;
    }
    // Paint and timer messages carry no key state; without this they would inherit the shift of
    // the last queued message.
    s.currentShift = false;
    if (TakePaint(out) || TakeTimer(out)) return true;
    if (!wait) {
      if (s.peekIdle.empty()) return false;
      RunAction(s.peekIdle);
      continue;
    }
    if (!s.idle.empty()) {
      RunAction(s.idle);
      continue;
    }
    const Timer* next = nullptr;
    for (const Timer& t : s.timers) {
      if (!next || static_cast<int32_t>(t.due - next->due) < 0) next = &t;
    }
    // TakeTimer has just found nothing due, so the distance is positive. With 50000 ms spent and a
    // budget of 60000, a timer 5000 ms away is reached, but a further step of 15000 ms would make
    // 70000 and end the script.
    if (next && s.idleSpent + (next->due - s.now) <= s.idleBudget) {
      s.idleSpent += next->due - s.now;
      s.now = next->due;
      continue;
    }
    // Reported once; the flag stays set until RunAction clears it, so repeated waits do not pile
    // up failures.
    if (!s.exhausted) Fail("script exhausted: GetMessage would wait for ever");
    s.exhausted = true;
    *out = {nullptr, kWmQuit, 0, 0, s.now, {0, 0}};
    return true;
  }
}

}  // namespace zui::testing
