/*
 * Connects the folder fields and the start button of the main window to the backup view. A picked
 * folder goes through UpdateBackupConfig first and reaches its edit only when that succeeds;
 * StartBackup later takes both folders from these edits, not from the INI file.
 */
#include "BackupCommands.h"

#include "ShellHelpers.h"

using namespace SOUI;

CString RunBackupFolderChooser(HWND owner);  // BackupTaskSettingSelectDlg.cpp

void BackupChooseLocalFolder(SHostWnd* wnd, CTreeViewBackup& backup) {
  if (!wnd) return;
  CString folder = SelectFolder();
  SWindow* edit = wnd->FindChildByName(L"edit_backup_setting_path_local");
  if (!edit || folder.IsEmpty()) return;
  // Stored first: a folder that cannot be stored is reported and not shown.
  if (backup.UpdateBackupConfig(folder, CString())) edit->SetWindowTextW(folder);
}

void BackupChooseBoxFolder(SHostWnd* wnd, CTreeViewBackup& backup, std::function<CString()> choose) {
  if (!wnd) return;
  CString folder = choose ? choose() : RunBackupFolderChooser(wnd->GetHwnd());
  SWindow* edit = wnd->FindChildByName(L"edit_backup_setting_path_yun");
  if (!edit || folder.IsEmpty()) return;
  // The empty first argument leaves the stored local folder as it is.
  if (backup.UpdateBackupConfig(CString(), folder)) edit->SetWindowTextW(folder);
}

bool BackupTaskNow(CTreeViewBackup& backup, const std::function<void(int)>& setWait) {
  if (setWait) setWait(1);
  int started = backup.StartBackup();
  if (setWait) setWait(0);
  return started == 1;
}
