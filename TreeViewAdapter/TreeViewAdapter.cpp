#include "TreeViewAdapter.h"

#include "FileListModel.h"
#include "UiTexts.h"

using namespace SOUI;

namespace {

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// Every component of `rest` (split at "/") is a plain name.
bool PlainComponents(const std::wstring& rest) {
  if (rest.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = rest.find(L'/', start);
    std::wstring part = rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    for (wchar_t c : part)
      if (c == L'\\' || IsControl(c)) return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}

std::wstring WithoutTrailingSlash(const CString& key) {
  std::wstring k = key.str();
  if (!k.empty() && k.back() == L'/') k.pop_back();
  return k;
}

}  // namespace

bool IsPlainBoxPath(const CString& path) { return PlainComponents(path.str()); }

bool IsChoosableFolderPath(const CString& root, const CString& path) {
  const std::wstring& r = root.str();
  const std::wstring& p = path.str();
  if (r.empty() || p.size() <= r.size() + 1 || p.compare(0, r.size(), r) != 0 || p[r.size()] != L'/') return false;
  std::wstring rest = p.substr(r.size() + 1);
  if (rest.back() == L'/') rest.pop_back();
  return PlainComponents(rest);
}

bool TreeViewAdapter::KeyTaken(const CString& key) const { return folders_.count(WithoutTrailingSlash(key)) != 0; }

void TreeViewAdapter::MapKey(const CString& key, HSTREEITEM node) {
  nodeMap_.emplace(key.str(), node);
  keyOfNode_.emplace(node, key.str());
  folders_.insert(WithoutTrailingSlash(key));
}

void TreeViewAdapter::InitDirTree(int encryptSpaceStatus, const std::vector<FileItem>& folders) {
  if (encryptSpaceStatus == 1) {
    TreeItem priv;
    priv.id = L"root";
    priv.text = ByLanguage(L"加密空间", L"Encrypted space", L"加密空間", L"Không gian mã hóa");
    if (HSTREEITEM h = InsertItem(priv)) MapKey(kPrivateSpaceKey, h);
  }
  if (folders.empty()) return;

  // The root folder: row 0's path up to its last "/".
  const CString& first = folders[0].remotePath;
  int slash = first.ReverseFind(L'/');
  CString rootPath = slash >= 0 ? first.Left(slash) : CString();
  // Its name: the part after the first "/" (the fixed folders of My Space in
  // the UI language).
  int firstSlash = rootPath.Find(L'/');
  TreeItem root;
  root.id = L"root";
  root.text = FixedFolderDisplayName(rootPath, GetLanguage());
  if (root.text.IsEmpty()) root.text = firstSlash >= 0 ? rootPath.Mid(firstSlash + 1) : rootPath;
  rootFolder_ = InsertItem(root);
  if (!rootFolder_) return;
  // A root without a path of its own (row 0 without "/") or with a path that
  // is no plain box path is shown but cannot be chosen, and nothing lies
  // below it.
  bool rootChoosable = IsPlainBoxPath(rootPath);
  if (rootChoosable) MapKey(rootPath, rootFolder_);
  SetItemExpanded(rootFolder_, TRUE, FALSE);
  if (folders.size() == 1 || !rootChoosable) return;

  for (size_t i = 0; i < folders.size(); ++i) {
    const FileItem& row = folders[i];
    if (row.isDirectory != 1 || !IsChoosableFolderPath(rootPath, row.remotePath)) continue;
    if (KeyTaken(row.remotePath)) continue;  // the first node keeps the key
    // The row shows the folder its key names (the last part of its path),
    // so a row whose name disagrees with its path cannot show one folder and
    // send the files to another; for a consistent row it is the row's name.
    TreeItem child;
    child.id.Format(L"%d", static_cast<int>(i + 1));
    std::wstring k = WithoutTrailingSlash(row.remotePath);
    child.text = CString(k.substr(k.rfind(L'/') + 1));
    if (HSTREEITEM h = InsertItem(child, rootFolder_)) MapKey(row.remotePath, h);
  }
}

void TreeViewAdapter::getView(HSTREEITEM hItem, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
  TreeItem* data = GetItemData(hItem);
  if (!data) return;
  if (SWindow* text = pItem->FindChildByName(L"txt_red")) text->SetWindowTextW(data->text);
  if (auto* tgl = pItem->FindChildByName2<SToggle>(L"tgl_switch")) {
    tgl->SetVisible(HasChildren(hItem));
    tgl->SetToggle(IsItemExpanded(hItem));
    // A panel is refilled for many rows; the same handler is subscribed once.
    tgl->SubscribeEvent(EVT_CMD, Subscriber(&TreeViewAdapter::OnSwitchClick, this));
  }
  if (SWindow* icon = pItem->FindChildByName(L"tree_icon")) {
    auto it = keyOfNode_.find(hItem);
    bool priv = it != keyOfNode_.end() && it->second == kPrivateSpaceKey;
    icon->SetAttribute(L"skin", priv ? L"skin_dirsel_private" : L"skin_dirsel_folder");
  }
}

bool TreeViewAdapter::OnSwitchClick(EventArgs* e) {
  SWindow* w = e ? e->sender : nullptr;
  while (w && !dynamic_cast<SItemPanel*>(w)) w = w->GetParent();
  if (!w) return true;
  auto h = static_cast<HSTREEITEM>(static_cast<SItemPanel*>(w)->GetItemIndex());
  if (IsValid(h)) SetItemExpanded(h, !IsItemExpanded(h));
  return true;
}

CString TreeViewAdapter::KeyOf(HSTREEITEM node) const {
  auto it = keyOfNode_.find(node);
  return it == keyOfNode_.end() ? CString() : CString(it->second);
}

HSTREEITEM TreeViewAdapter::NodeOf(const CString& key) const {
  auto it = nodeMap_.find(key.str());
  return it == nodeMap_.end() ? 0 : it->second;
}
