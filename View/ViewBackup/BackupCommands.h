// The main window's three commands of the backup view: choosing the local
// folder ("btn_backup_setting_path_local_add"), choosing the box folder
// ("btn_backup_setting_path_yun_add") and starting the backup now
// ("btn_backup_task_now").  The main window's handlers call these with
// itself and its CTreeViewBackup.  UI thread.
#pragma once

#include <functional>

#include "TreeViewBackup.h"

// SelectFolder; a chosen folder that can be stored goes into
// "edit_backup_setting_path_local".  A cancel changes nothing.
void BackupChooseLocalFolder(SOUI::SHostWnd* wnd, CTreeViewBackup& backup);
// The box-folder chooser (`choose` returns the picked folder, empty on
// cancel; by default CBackupTaskSettingSelectDlg over the local file.db);
// a picked folder goes into "edit_backup_setting_path_yun" and the task
// page.
void BackupChooseBoxFolder(SOUI::SHostWnd* wnd, CTreeViewBackup& backup,
                           std::function<CString()> choose = nullptr);
// Shows the wait pictures around StartBackup (`setWait` is the window's
// UpdateWaitVisible).  True when the run started: the window then sets its
// backup tick count to 0 and starts timer 8 at 1000 ms.
bool BackupTaskNow(CTreeViewBackup& backup, const std::function<void(int)>& setWait);
