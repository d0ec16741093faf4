// Events: numeric ids with the sender, its name and id; per-window event sets
// with run-time subscription (a second subscription of the same handler for
// the same object is ignored); and the event-map macros of host windows.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "SDef.h"

namespace SOUI {

class SWindow;

// One event.  `sender` lives for the whole dispatch.  `bubbleUp` starts true:
// after the sender's own subscribers the event goes to the host window's
// event map; a map entry clears it before its handler runs, and the handler
// may set it again to pass the event on.
class EventArgs {
 public:
  EventArgs(SWindow* pSender, int id);
  virtual ~EventArgs() = default;
  int GetID() const { return id_; }
  // The sender's name equals `name` as a whole, case-sensitive; a sender
  // without a name never matches.
  bool NameIs(const wchar_t* name) const {
    return name && nameFrom && *nameFrom && std::wcscmp(nameFrom, name) == 0;
  }

  SWindow* sender = nullptr;
  int idFrom = 0;
  const wchar_t* nameFrom = L"";
  BOOL bubbleUp = TRUE;
  int handled = 0;  // number of handlers that reported it handled

 private:
  int id_;
};

struct EventCmd : EventArgs {
  explicit EventCmd(SWindow* s) : EventArgs(s, EVT_CMD) {}
};
struct EventCtxMenu : EventArgs {
  explicit EventCtxMenu(SWindow* s) : EventArgs(s, EVT_CTXMENU) {}
  POINT pt{};
  BOOL bCancel = FALSE;
};
struct EventSwndStateChanged : EventArgs {
  explicit EventSwndStateChanged(SWindow* s) : EventArgs(s, EVT_STATECHANGED) {}
  DWORD dwOldState = 0;
  DWORD dwNewState = 0;
  bool CheckState(DWORD bits) const { return ((dwOldState ^ dwNewState) & bits) != 0; }
};
// An item panel (a row or tile of a list) passes its own event on.
struct EventOfPanel : EventArgs {
  EventOfPanel(SWindow* s, SWindow* panel, EventArgs* org) : EventArgs(s, EVT_OFPANEL), pPanel(panel), pOrgEvt(org) {}
  SWindow* pPanel;
  EventArgs* pOrgEvt;
};
struct EventLVSelChanging : EventArgs {
  explicit EventLVSelChanging(SWindow* s) : EventArgs(s, EVT_LV_SELCHANGING) {}
  int iOldSel = -1;
  int iNewSel = -1;
  BOOL bCancel = FALSE;
};
struct EventLVSelChanged : EventArgs {
  explicit EventLVSelChanged(SWindow* s) : EventArgs(s, EVT_LV_SELCHANGED) {}
  int iOldSel = -1;
  int iNewSel = -1;
};
struct EventRENotify : EventArgs {
  explicit EventRENotify(SWindow* s) : EventArgs(s, EVT_RE_NOTIFY) {}
};

// A subscribed handler.  Equality tells duplicates apart: the same member of
// the same object, or the same free function.
class SlotFunctorBase {
 public:
  virtual ~SlotFunctorBase() = default;
  virtual bool Run(EventArgs* e) = 0;
  virtual bool Equal(const SlotFunctorBase& o) const = 0;
  virtual int Kind() const = 0;
};

template <typename T, typename R, typename A>
class MemberSlot : public SlotFunctorBase {
 public:
  using Fn = R (T::*)(A*);
  MemberSlot(Fn fn, T* obj) : fn_(fn), obj_(obj) {}
  bool Run(EventArgs* e) override {
    if constexpr (std::is_void_v<R>) {
      (obj_->*fn_)(static_cast<A*>(e));
      return true;
    } else {
      return static_cast<bool>((obj_->*fn_)(static_cast<A*>(e)));
    }
  }
  bool Equal(const SlotFunctorBase& o) const override {
    if (o.Kind() != Kind()) return false;
    auto* m = dynamic_cast<const MemberSlot*>(&o);
    return m && m->obj_ == obj_ && m->fn_ == fn_;
  }
  int Kind() const override { return 1; }

 private:
  Fn fn_;
  T* obj_;
};

template <typename R, typename A>
class FreeSlot : public SlotFunctorBase {
 public:
  using Fn = R (*)(A*);
  explicit FreeSlot(Fn fn) : fn_(fn) {}
  bool Run(EventArgs* e) override {
    if constexpr (std::is_void_v<R>) {
      fn_(static_cast<A*>(e));
      return true;
    } else {
      return static_cast<bool>(fn_(static_cast<A*>(e)));
    }
  }
  bool Equal(const SlotFunctorBase& o) const override {
    auto* f = dynamic_cast<const FreeSlot*>(&o);
    return f && f->fn_ == fn_;
  }
  int Kind() const override { return 2; }

 private:
  Fn fn_;
};

// A lambda or other callable; never equal to another one (each subscription
// of a callable adds a handler).
class FunctionSlot : public SlotFunctorBase {
 public:
  explicit FunctionSlot(std::function<bool(EventArgs*)> fn) : fn_(std::move(fn)) {}
  bool Run(EventArgs* e) override { return fn_(e); }
  bool Equal(const SlotFunctorBase& o) const override { return &o == this; }
  int Kind() const override { return 3; }

 private:
  std::function<bool(EventArgs*)> fn_;
};

// What subscribeEvent takes: Subscriber(&CMyDlg::OnBtnStart, this).
class Subscriber {
 public:
  template <typename T, typename R, typename A>
  Subscriber(R (T::*fn)(A*), T* obj) : slot_(std::make_shared<MemberSlot<T, R, A>>(fn, obj)) {}
  template <typename R, typename A>
  Subscriber(R (*fn)(A*)) : slot_(std::make_shared<FreeSlot<R, A>>(fn)) {}
  explicit Subscriber(std::function<bool(EventArgs*)> fn) : slot_(std::make_shared<FunctionSlot>(std::move(fn))) {}
  const std::shared_ptr<SlotFunctorBase>& slot() const { return slot_; }

 private:
  std::shared_ptr<SlotFunctorBase> slot_;
};

// The handlers of one window, by event id, in subscription order.
class SEventSet {
 public:
  // false when that handler is already subscribed to that event.
  bool subscribeEvent(int id, const Subscriber& s);
  bool unsubscribeEvent(int id, const Subscriber& s);
  // Runs the handlers of the event's id in order; each that returns true
  // counts as handled.
  void FireEvent(EventArgs& e);
  bool HasHandlers(int id) const;
  void Clear() { slots_.clear(); }

 private:
  std::map<int, std::vector<std::shared_ptr<SlotFunctorBase>>> slots_;
};

}  // namespace SOUI

// ---------------------------------------------------------------------------
// Event maps of host windows.  The entries are tested in order; the first
// match clears the bubble-up flag, runs its handler and reports "handled"
// unless the handler set the flag again.  An event no entry takes goes to the
// host window's own event handling.
#define EVENT_MAP_BEGIN()                                          \
 protected:                                                        \
  BOOL _HandleEvent(SOUI::EventArgs* pEvt) override {              \
    const int nCode_ = pEvt->GetID();                              \
    (void)nCode_;

#define EVENT_MAP_END() \
  return FALSE;         \
  }

#define EVENT_ENTRY_(cond, call) \
  if (cond) {                    \
    pEvt->bubbleUp = FALSE;      \
    call;                        \
    return !pEvt->bubbleUp;      \
  }

// Command (10000) from the control named `name`; handler takes no argument.
#define EVENT_NAME_COMMAND(name, func) EVENT_ENTRY_(nCode_ == SOUI::EVT_CMD && pEvt->NameIs(name), func())
// Command from the control with id `id`.
#define EVENT_ID_COMMAND(id, func) EVENT_ENTRY_(nCode_ == SOUI::EVT_CMD && pEvt->idFrom == (id), func())
// Command from any control whose id lies in [lo, hi]; handler takes the id.
#define EVENT_ID_COMMAND_RANGE(lo, hi, func) \
  EVENT_ENTRY_(nCode_ == SOUI::EVT_CMD && pEvt->idFrom >= (lo) && pEvt->idFrom <= (hi), func(pEvt->idFrom))
// Event `code` from the control named `name`; handler takes the event.
#define EVENT_NAME_HANDLER(name, code, func) EVENT_ENTRY_(nCode_ == (code) && pEvt->NameIs(name), func(pEvt))
#define EVENT_ID_HANDLER(id, code, func) EVENT_ENTRY_(nCode_ == (code) && pEvt->idFrom == (id), func(pEvt))
// Event `code` from any sender.
#define EVENT_CODE_HANDLER(code, func) EVENT_ENTRY_(nCode_ == (code), func(pEvt))
#define CHAIN_EVENT_MAP(theChainClass) \
  if (theChainClass::_HandleEvent(pEvt)) return TRUE;
