// Events and event sets.
#include "SEvents.h"

#include "SWindow.h"

namespace SOUI {

// Stamps an event with its sender's id and name, and keeps handlers in one list per event id,
// which firing runs in subscription order.
EventArgs::EventArgs(SWindow* pSender, int id) : sender(pSender), id_(id) {
  if (pSender) {
    idFrom = pSender->GetID();
    nameFrom = pSender->GetName();
  }
}

bool SEventSet::subscribeEvent(int id, const Subscriber& s) {
  auto& list = slots_[id];
  for (auto& existing : list)
    if (existing->Equal(*s.slot())) return false;
  list.push_back(s.slot());
  return true;
}

bool SEventSet::unsubscribeEvent(int id, const Subscriber& s) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return false;
  auto& list = it->second;
  for (auto i = list.begin(); i != list.end(); ++i) {
    // Equal compares object and function, so a freshly built Subscriber finds the earlier one. A
    // callable is found only through the same Subscriber or a copy, which shares its slot.
    if ((*i)->Equal(*s.slot())) {
      list.erase(i);
      return true;
    }
  }
  return false;
}

void SEventSet::FireEvent(EventArgs& e) {
  auto it = slots_.find(e.GetID());
  if (it == slots_.end()) return;
  // A handler may subscribe or unsubscribe: run over a copy.
  auto list = it->second;
  for (auto& s : list)
    if (s->Run(&e)) ++e.handled;
}

bool SEventSet::HasHandlers(int id) const {
  auto it = slots_.find(id);
  return it != slots_.end() && !it->second.empty();
}

}  // namespace SOUI
