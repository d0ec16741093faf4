// The rows of the offline-download view (the box downloader's tasks) and of
// the finished-download view (files and folders in "MyFiles/.download"), the
// finished sub-folder and the selected finished file, and the adapter that
// shows the rows in "mclv_download_list_view".  UI thread only.
#pragma once

#include <string>
#include <vector>

#include "DeviceRequests.h"
#include "OfflineDownloads.h"
#include "soui.h"

// Shows the rows: name, percent, speed, size and the status word in the UI
// language, and enables each row's start, pause and open controls by its
// percent and status.  The view keeps its own reference.
class CListDownloadAdapter : public SOUI::SMcAdapterBase {
 public:
  int getCount() override { return static_cast<int>(rows.size()); }
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
  SOUI::SStringW GetColumnName(int iCol) const override;

  // The rows; the adapter holds them so the view can still ask while it goes.
  std::vector<BtTaskItem> rows;
};

class CBTDownloadList {
 public:
  CBTDownloadList();
  ~CBTDownloadList();
  CBTDownloadList(const CBTDownloadList&) = delete;
  CBTDownloadList& operator=(const CBTDownloadList&) = delete;
  // Attaches the adapter to `view` once (null: rows are kept, nothing shown).
  void Attach(SOUI::SMCListView* view);
  // Replaces the rows, clears the selected finished file and refreshes the view.
  void SetTasks(std::vector<BtTaskItem> rows);
  const std::vector<BtTaskItem>& Tasks() const { return m_adapter->rows; }
  // A copy of row `index`, false (and nothing copied) outside the rows.
  bool GetTask(long index, BtTaskItem* out) const;

  offline::FinishedSubFolder& SubFolder() { return m_folder; }
  const offline::FinishedSubFolder& SubFolder() const { return m_folder; }
  offline::OverSelection& Selection() { return m_selection; }

 private:
  offline::FinishedSubFolder m_folder;
  offline::OverSelection m_selection;
  SOUI::SMCListView* m_view = nullptr;
  CListDownloadAdapter* m_adapter;  // one reference of ours
};
