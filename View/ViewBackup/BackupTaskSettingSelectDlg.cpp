/*
 * Turns the folder rows of the local database copy into a tree, and the picked node back into a
 * box path. OfferedFolders filters the rows, FillTree inserts them one level at a time, and OnOK
 * rebuilds the path from the node texts, so these must stay bare folder names.
 * RunBackupFolderChooser returns an empty string for a cancel and also for an OK with nothing
 * selected.
 */
#include "BackupTaskSettingSelectDlg.h"

#include "FileDbReader.h"

using namespace SOUI;

namespace {
const wchar_t kRootText[] = L"我的空间";

bool IsFolderName(const CString& name) {
  if (name.IsEmpty() || name == L"." || name == L"..") return false;
  for (int i = 0; i < name.GetLength(); ++i)
    if (name[i] < 0x20 || name[i] == 0x7F || name[i] == L'\\' || name[i] == L'|') return false;
  return true;
}

int Slashes(const CString& s) {
  int n = 0;
  for (int i = 0; i < s.GetLength(); ++i) n += s[i] == L'/';
  return n;
}
}  // namespace

std::vector<CString> CBackupTaskSettingSelectDlg::OfferedFolders(const std::vector<FileItem>& rows) {
  std::vector<CString> out;
  for (const FileItem& r : rows) {
    if (r.isDirectory != 1 || r.status == L"inTrash") continue;
    if (r.remotePath.Left(8) != L"MyFiles/") continue;
    bool ok = true;
    CString rest = r.remotePath.Mid(8);
    // Tests one name per pass: for "a/b" the first pass checks "a", the second starts at 2, finds
    // no further "/" and checks "b". A trailing "/" leaves an empty last name, which drops the
    // row.
    for (int s = 0; ok;) {
      int e = rest.Find(L'/', s);
      ok = IsFolderName(rest.Mid(s, (e < 0 ? rest.GetLength() : e) - s));
      if (e < 0) break;
      s = e + 1;
    }
    if (ok) out.push_back(r.remotePath);
  }
  return out;
}

void CBackupTaskSettingSelectDlg::FillTree(STreeCtrl* tree, const std::vector<CString>& folders) {
  int depth = 1;
  for (const CString& f : folders) depth = std::max(depth, Slashes(f));
  tree->RemoveAllItems();
  HSTREEITEM root = tree->InsertItem(kRootText, STVI_ROOT, STVI_LAST);
  m_folderItems.clear();
  // The slash count is the level ("MyFiles/a" is 1, "MyFiles/a/b" is 2). Going level by level puts
  // a parent into m_folderItems before its children look for it, whatever order the rows have.
  for (int n = 1; n <= depth; ++n) {
    for (const CString& f : folders) {
      if (Slashes(f) != n) continue;
      const int last = f.ReverseFind(L'/');
      HSTREEITEM parent = root;
      if (n >= 2) {
        const CString up = f.Left(last);
        for (const auto& [path, item] : m_folderItems)
          if (path == up) parent = item;
      }
      HSTREEITEM item = tree->InsertItem(f.Mid(last + 1), parent, STVI_LAST);
      tree->Expand(parent, 1);
      m_folderItems.emplace_back(f, item);
    }
  }
  tree->Expand(root, 1);
}

BOOL CBackupTaskSettingSelectDlg::OnInitDialog(HWND, LPARAM) {
  std::vector<FileItem> rows;
  const std::string db = filedb::LocalCopyPath("file.db");
  if (!db.empty()) zuutilcpp_readAllFiles(db.c_str(), rows);
  if (STreeCtrl* tree = FindChildByName2<STreeCtrl>(L"space_treectrl")) FillTree(tree, OfferedFolders(rows));
  return TRUE;
}

void CBackupTaskSettingSelectDlg::OnOK() {
  m_chosenFolder.Empty();
  STreeCtrl* tree = FindChildByName2<STreeCtrl>(L"space_treectrl");
  HSTREEITEM sel = tree ? tree->GetSelectedItem() : 0;
  if (sel) {
    std::vector<CString> texts;
    for (HSTREEITEM h = sel; h; h = tree->GetParentItem(h)) texts.push_back(CString(tree->GetItemText(h)));
    CString path = L"MyFiles/";
    // The last text is the root's own and is skipped: for b below a, texts is {b, a, root}, i runs
    // 1, 0 and the path becomes "MyFiles/a/b". With the root selected the loop adds nothing.
    for (size_t i = texts.size() - 1; i-- > 0;) path += texts[i] + (i ? L"/" : L"");
    m_chosenFolder = path;
  }
  EndDialog(IDOK);
}

CString RunBackupFolderChooser(HWND owner) {
  CBackupTaskSettingSelectDlg dlg;
  if (dlg.DoModal(owner) != IDOK) return CString();
  return dlg.m_chosenFolder;
}
