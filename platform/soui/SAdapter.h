// Adapters and item panels: the data side of list, multi-column, tile and
// tree views.  An adapter says how many rows there are and fills the item
// panel of one row from the view's row template; views watch it through
// data-set observers.  Adapters and observers are reference-counted: a view
// keeps its own reference to its adapter.
#pragma once

#include <pugixml.hpp>
#include <vector>

#include "SWindow.h"

namespace SOUI {

// Told by an adapter when its data changes.
struct ILvDataSetObserver : IObjRef {
  virtual void onChanged() = 0;               // rows added, removed or replaced
  virtual void onInvalidated() = 0;           // the same rows, shown differently (selection...)
  virtual void onItemChanged(int iItem) = 0;  // one row changed
};
// The counted observer implementation views derive from.
using SLvDataSetObserverBase = TObjRefImpl<ILvDataSetObserver>;

struct ILvAdapter : IObjRef {
  virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual int getCount() = 0;
  // Fills `pItem` (the row's item panel) for `position`; when the panel has no
  // children yet the adapter builds them from `xmlTemplate`.
  virtual void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) = 0;
  virtual int getItemViewType(int position, DWORD dwState) = 0;
  virtual int getViewTypeCount() = 0;
  virtual bool isEmpty() = 0;
  virtual SStringW getItemDesc(int position) = 0;
  // Offered the row template once when the adapter joins a view.
  virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;
};

// Keeps the observers and tells them about changes.
template <typename Iface>
class TAdapterImpl : public TObjRefImpl<Iface> {
 public:
  ~TAdapterImpl() override {
    for (ILvDataSetObserver* o : observers_) o->Release();
  }
  void registerDataSetObserver(ILvDataSetObserver* observer) override {
    if (!observer) return;
    for (ILvDataSetObserver* o : observers_)
      if (o == observer) return;
    observer->AddRef();
    observers_.push_back(observer);
  }
  void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
    for (auto it = observers_.begin(); it != observers_.end(); ++it)
      if (*it == observer) {
        observers_.erase(it);
        observer->Release();
        return;
      }
  }
  void notifyDataSetChanged() { Each([](ILvDataSetObserver* o) { o->onChanged(); }); }
  void notifyDataSetInvalidated() { Each([](ILvDataSetObserver* o) { o->onInvalidated(); }); }
  void notifyItemDataChanged(int iItem) { Each([iItem](ILvDataSetObserver* o) { o->onItemChanged(iItem); }); }
  int getItemViewType(int, DWORD) override { return 0; }
  int getViewTypeCount() override { return 1; }
  bool isEmpty() override { return this->getCount() <= 0; }
  SStringW getItemDesc(int) override { return SStringW(); }
  void InitByTemplate(pugi::xml_node) override {}
  size_t ObserverCount() const { return observers_.size(); }

 private:
  template <typename F>
  void Each(F f) {
    // An observer may unregister itself while it is told.
    auto copy = observers_;
    for (ILvDataSetObserver* o : copy) o->AddRef();
    for (ILvDataSetObserver* o : copy) f(o);
    for (ILvDataSetObserver* o : copy) o->Release();
  }
  std::vector<ILvDataSetObserver*> observers_;
};

// The list-view adapter base: getCount and getView are the subclass's.
class SAdapterBase : public TAdapterImpl<ILvAdapter> {};

// The multi-column adapter: column i is shown by the template child named
// GetColumnName(i).
struct IMcAdapter : ILvAdapter {
  virtual SStringW GetColumnName(int iCol) const = 0;
};
class SMcAdapterBase : public TAdapterImpl<IMcAdapter> {
 public:
  SStringW GetColumnName(int) const override { return SStringW(); }
};

class SItemPanel;

// What an item panel asks of the view that holds it.
struct IItemContainer {
  virtual ~IItemContainer() = default;
  // The panel's rectangle in host client coordinates.
  virtual BOOL OnItemGetRect(SWindow* pItem, CRect& rc) { rc = pItem->GetWindowRect(); return TRUE; }
  virtual void OnItemSetCapture(SWindow* pItem, BOOL bCapture) {}
  virtual BOOL IsItemRedrawDelay() { return FALSE; }
  // A mouse message (WM_MOUSEMOVE..WM_XBUTTONDBLCLK, host client
  // coordinates) that reached the panel: offered to the container first.
  // TRUE when the container took it; the panel then does nothing with it.
  // The container hands a message on to the panel with
  // SItemPanel::DoMouseMessage.
  virtual BOOL OnItemMouseMessage(SItemPanel* pItem, UINT uMsg, WPARAM wParam, LPARAM lParam) { return FALSE; }
  // An event raised inside the panel (by it or one of its children).
  virtual void OnPanelEvent(SWindow* pItem, EventArgs& evt) = 0;
};

struct EventItemPanelClick : EventArgs {
  explicit EventItemPanelClick(SWindow* s) : EventArgs(s, EVT_ITEMPANEL_CLICK) {}
};
struct EventItemPanelDbclick : EventArgs {
  explicit EventItemPanelDbclick(SWindow* s) : EventArgs(s, EVT_ITEMPANEL_DBCLICK) {}
};

// One row (or tile) of a view, built from the row template by the adapter.
// A click raises 10007 and a double click 10008; every event raised inside
// the panel goes first to the panel's own subscribers and then to its
// container, which passes it on as 10006.
class SItemPanel : public SWindow {
  SOUI_CLASS_NAME(SItemPanel, SWindow, L"itemPanel")
 public:
  SItemPanel(SWindow* frame, IItemContainer* container);
  static SItemPanel* Create(SWindow* frame, pugi::xml_node xml, IItemContainer* container);
  LPARAM GetItemIndex() const { return index_; }
  void SetItemIndex(LPARAM index) { index_ = index; }
  SWindow* GetFrame() const { return frame_; }
  IItemContainer* GetContainer() const { return container_; }
  // While muted no event of the panel or its children goes anywhere.
  void SetMute(bool mute) { mute_ = mute; }
  bool IsMuted() const { return mute_; }
  BOOL FireEvent(EventArgs& evt) override;
  // The panel's own handling of a mouse message, without offering it to the
  // container (what the container calls once it decided the panel gets it).
  LRESULT DoMouseMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  BOOL RelayChildEvent(EventArgs& evt) override;
  void OnLButtonUp(UINT flags, CPoint pt) override;
  void OnLButtonDbClick(UINT flags, CPoint pt) override;
  void OnClick() override;
  void OnPaint(IRenderTarget* rt) override;

 private:
  SWindow* frame_;
  IItemContainer* container_;
  LPARAM index_ = -1;
  bool mute_ = false;
  bool ownMouse_ = false;  // a mouse message handed on by the container
};

}  // namespace SOUI
