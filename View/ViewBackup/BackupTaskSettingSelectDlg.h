// The box-folder chooser of the backup settings: the folders of the local
// file.db copy as a tree under "我的空间"; OK gives the picked folder as
// "MyFiles/" and the names down to it (the root alone: "MyFiles/").  Folders
// in the recycle bin, and names that cannot be a folder of the box (empty,
// ".", "..", a line break or another control character), are not offered.
// Run modally on the UI thread; the caller reads m_chosenFolder afterwards.
#pragma once

#include <utility>
#include <vector>

#include "FileItem.h"
#include "soui.h"

class CBackupTaskSettingSelectDlg : public SOUI::SHostDialog {
 public:
  CBackupTaskSettingSelectDlg() : SHostDialog(L"LAYOUT:XML_DLG_BACKUP_TASK_SETTING_SELECT") {}
  ~CBackupTaskSettingSelectDlg() override = default;

  CString m_chosenFolder;
  std::vector<std::pair<CString, SOUI::HSTREEITEM>> m_folderItems;

  // The folder paths offered, from rows of file.db, in their order.
  static std::vector<CString> OfferedFolders(const std::vector<FileItem>& rows);
  // Fills `tree` with the folders (root first); used by OnInitDialog.
  void FillTree(SOUI::STreeCtrl* tree, const std::vector<CString>& folders);

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnOK() override;

  EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(IDOK, OnOK)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CBackupTaskSettingSelectDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()
};
