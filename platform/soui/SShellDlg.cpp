// File and folder pickers over QFileDialog (non-native), and the Win32
// shapes built on them.
#include "SShellDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <cstring>
#include <mutex>
#include <set>

#include "SQt_p.h"

namespace SOUI {

// Turns Win32-style file and folder picker calls into one SFileDialogRequest, runs it and writes
// the answer back in the shape the caller expects. Both file pickers go through RunOfn and the
// folder picker through SHBrowseForFolderW; they meet in RunFileDialog, which asks the installed
// hook or else shows a Qt dialog. A folder picker lends its callback the address of a stack record
// as window handle, and BrowseDialogMessage stores the preselection there before the dialog is
// built. Its result is a heap object that SHGetPathFromIDListW reads and CoTaskMemFree releases.
static FileDialogHook g_hook;

// An empty function brings the Qt dialog back, because RunFileDialog tests the hook before calling
// it.
void SetFileDialogHook(FileDialogHook hook) { g_hook = std::move(hook); }

// Clearing first means a cancelled run leaves no old paths behind. A hook's answer is returned
// unchecked, which is why the callers also test for an empty list.
bool RunFileDialog(const SFileDialogRequest& req, std::vector<SStringW>& paths) {
  paths.clear();
  if (g_hook) return g_hook(req, paths);
  if (!QApplication::instance()) return false;
  QFileDialog dlg(HostWidget(LookupHost(req.owner)), ToQ(req.title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  if (!req.initialDir.IsEmpty()) dlg.setDirectory(ToQ(req.initialDir));
  QStringList filters;
  for (auto& f : req.filters) {
    // Qt wants the patterns separated by blanks inside the brackets: "Images" with "*.png;*.jpg"
    // becomes "Images (*.png *.jpg)".
    QString pat = ToQ(f.second).replace(';', ' ');
    filters << QStringLiteral("%1 (%2)").arg(ToQ(f.first), pat);
  }
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  switch (req.kind) {
    case SFileDialogRequest::OpenFile: dlg.setFileMode(QFileDialog::ExistingFile); break;
    case SFileDialogRequest::OpenFiles: dlg.setFileMode(QFileDialog::ExistingFiles); break;
    case SFileDialogRequest::SaveFile:
      dlg.setFileMode(QFileDialog::AnyFile);
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      break;
    case SFileDialogRequest::Folder:
      dlg.setFileMode(QFileDialog::Directory);
      dlg.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!req.defaultExt.IsEmpty()) dlg.setDefaultSuffix(ToQ(req.defaultExt));
  if (!req.selectPath.IsEmpty()) {
    // This comes after initialDir was applied, so for a folder picker the preselected folder wins
    // over the initial one.
    if (req.kind == SFileDialogRequest::Folder) dlg.setDirectory(ToQ(req.selectPath));
    else dlg.selectFile(ToQ(req.selectPath));
  }
  if (dlg.exec() != QDialog::Accepted) return false;
  for (const QString& s : dlg.selectedFiles()) paths.push_back(FromQ(QFileInfo(s).absoluteFilePath()));
  return !paths.empty();
}

}  // namespace SOUI

using namespace SOUI;

namespace {

// Pairs of NUL-ended texts up to an empty one.
std::vector<std::pair<SStringW, SStringW>> ParseFilter(const wchar_t* f) {
  std::vector<std::pair<SStringW, SStringW>> out;
  while (f && *f) {
    const wchar_t* name = f;
    f += std::wcslen(f) + 1;
    // A description without a pattern ends the parse and is dropped. "Text\0*.txt\0\0" gives the
    // single pair (Text, *.txt).
    if (!*f) break;
    out.emplace_back(SStringW(name), SStringW(f));
    f += std::wcslen(f) + 1;
  }
  return out;
}

// "/d/a.txt" gives "/d", "/a.txt" gives "/" so that the root is not lost, and a bare name gives an
// empty text.
std::wstring DirOf(const std::wstring& p) {
  size_t s = p.rfind(L'/');
  if (s == std::wstring::npos) return L"";
  return s == 0 ? L"/" : p.substr(0, s);
}

std::wstring NameOf(const std::wstring& p) {
  size_t s = p.rfind(L'/');
  return s == std::wstring::npos ? p : p.substr(s + 1);
}

BOOL RunOfn(LPOPENFILENAMEW ofn, bool open) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  SFileDialogRequest req;
  bool multi = open && (ofn->Flags & OFN_ALLOWMULTISELECT);
  req.kind = !open ? SFileDialogRequest::SaveFile : multi ? SFileDialogRequest::OpenFiles : SFileDialogRequest::OpenFile;
  req.owner = ofn->hwndOwner;
  if (ofn->lpstrTitle) req.title = ofn->lpstrTitle;
  if (ofn->lpstrDefExt) req.defaultExt = ofn->lpstrDefExt;
  req.filters = ParseFilter(ofn->lpstrFilter);
  // The length is bounded by nMaxFile, so a buffer without a NUL is not read past its end.
  std::wstring preset(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile));
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) req.initialDir = ofn->lpstrInitialDir;
  if (!preset.empty()) {
    // A folder inside the preset name counts only when the caller gave no initial folder.
    if (preset.find(L'/') != std::wstring::npos && req.initialDir.IsEmpty()) req.initialDir = DirOf(preset).c_str();
    req.selectPath = preset.c_str();
  }
  std::vector<SStringW> paths;
  if (!RunFileDialog(req, paths) || paths.empty()) return FALSE;
  // The buffer: one full path, or the folder and each name, NUL-separated,
  // with a final NUL.
  std::wstring buf;
  if (paths.size() == 1 || !multi) {
    buf = paths[0].str();
    buf.push_back(L'\0');
  } else {
    // Names are listed relative to the first path's folder: "/d/a" and "/d/b" become
    // "/d\0a\0b\0\0".
    std::wstring dir = DirOf(paths[0].str());
    buf = dir;
    buf.push_back(L'\0');
    for (const SStringW& p : paths) {
      buf += NameOf(p.str());
      buf.push_back(L'\0');
    }
  }
  buf.push_back(L'\0');
  if (buf.size() > ofn->nMaxFile) return FALSE;  // too small a buffer fails, as on Windows
  std::memcpy(ofn->lpstrFile, buf.data(), buf.size() * sizeof(wchar_t));
  std::wstring first = paths[0].str();
  // With several files the name starts after the folder's NUL. For files in the root that is 2
  // ("/\0a"), whereas the single path "/a" has its name at 1, so the two cases are computed apart.
  size_t nameAt = paths.size() == 1 || !multi ? first.size() - NameOf(first).size() : DirOf(first).size() + 1;
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  std::wstring title = NameOf(first);
  size_t dot = title.rfind(L'.');
  // Points just past the last dot: in "/d/a.txt" the name is at 3 and its dot at 1, giving 5. 0
  // means no extension.
  ofn->nFileExtension = static_cast<WORD>(dot == std::wstring::npos ? 0 : nameAt + dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::wmemcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = L'\0';
  }
  return TRUE;
}

// A running folder picker, known by the handle its callback gets.
struct BrowseState {
  SStringW select;
};
// Guards both g_browsers and g_pidls.
std::mutex g_browseMu;
std::set<BrowseState*> g_browsers;

}  // namespace

struct ITEMIDLIST {
  std::wstring path;
};

namespace {
// Results handed out and not yet freed; CoTaskMemFree uses this to tell them from malloc memory.
std::set<ITEMIDLIST*> g_pidls;
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return RunOfn(ofn, true); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return RunOfn(ofn, false); }

namespace SOUI {
bool BrowseDialogMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  std::lock_guard<std::mutex> lk(g_browseMu);
  auto* st = reinterpret_cast<BrowseState*>(h);
  // The handle is looked up before it is dereferenced, since it may belong to an ordinary window.
  if (!g_browsers.count(st)) return false;
  if (msg == BFFM_SETSELECTIONW && wp && lp) st->select = reinterpret_cast<const wchar_t*>(lp);
  if (result) *result = 0;
  return true;
}
}  // namespace SOUI

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi) {
  if (!bi) return nullptr;
  BrowseState st;
  {
    std::lock_guard<std::mutex> lk(g_browseMu);
    g_browsers.insert(&st);
  }
  // The callback runs without the lock: a selection message it sends comes back into
  // BrowseDialogMessage, which takes the same non-recursive mutex and would deadlock.
  if (bi->lpfn) bi->lpfn(reinterpret_cast<HWND>(&st), BFFM_INITIALIZED, 0, bi->lParam);
  {
    std::lock_guard<std::mutex> lk(g_browseMu);
    // From here on the handle is no longer recognised, so st.select can be read without the lock.
    g_browsers.erase(&st);
  }
  SFileDialogRequest req;
  req.kind = SFileDialogRequest::Folder;
  req.owner = bi->hwndOwner;
  if (bi->lpszTitle) req.title = bi->lpszTitle;
  // A preselected folder that is gone leaves the picker at its default.
  if (!st.select.IsEmpty() && QFileInfo(ToQ(st.select)).isDir()) req.selectPath = st.select;
  std::vector<SStringW> paths;
  if (!RunFileDialog(req, paths) || paths.empty()) return nullptr;
  if (bi->pszDisplayName) {
    std::wstring name = NameOf(paths[0].str());
    // The root folder has no name after its slash, so the whole path "/" is shown instead.
    if (name.empty()) name = paths[0].str();
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::wmemcpy(bi->pszDisplayName, name.data(), n);
    bi->pszDisplayName[n] = L'\0';
  }
  auto* id = new ITEMIDLIST{paths[0].str()};
  std::lock_guard<std::mutex> lk(g_browseMu);
  g_pidls.insert(id);
  return id;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, wchar_t* pszPath) {
  if (!pidl || !pszPath) return FALSE;
  // A path of MAX_PATH characters is already too long because the NUL needs a place too. The
  // caller then gets an empty text with the FALSE.
  if (pidl->path.empty() || pidl->path.size() >= MAX_PATH) {
    pszPath[0] = L'\0';
    return FALSE;
  }
  std::wmemcpy(pszPath, pidl->path.c_str(), pidl->path.size() + 1);
  return TRUE;
}

void CoTaskMemFree(void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> lk(g_browseMu);
  auto* id = static_cast<ITEMIDLIST*>(p);
  // Objects made by SHBrowseForFolderW came from new and must be deleted; other pointers go to
  // free. Erasing the entry first keeps the set free of dangling pointers.
  if (g_pidls.erase(id)) delete id;
  else std::free(p);
}
