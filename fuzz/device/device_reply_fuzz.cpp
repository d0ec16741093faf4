// The box's JSON replies: the accessors, the four reply parsers, the reply
// key lookup and the request log's redaction, on any text.  Rows and texts
// stay bounded and terminated.
#include <cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int count = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* t = text.c_str();

  if (cJSON* doc = zup2p_if_json_parse(t)) {
    char small[8];
    for (const char* key : {"result", "user_id", "status", "items", "usb_disk_list"}) {
      zup2p_if_json_get_int(doc, key);
      if (strlen(zup2p_if_json_get_string(doc, key, small, sizeof small)) >= sizeof small) abort();
    }
    cJSON_Delete(doc);
  }
  std::vector<BtTaskItem> tasks;
  zuutilcpp_jsonParseBTDownloadList(t, count, &tasks);
  if (tasks.size() > static_cast<size_t>(count)) abort();
  tasks.clear();
  zuutilcpp_jsonParseBTOverDownloadList(t, &tasks);
  std::vector<DirEntryStrings> entries;
  zuutilcpp_jsonParseStorageFilesList(t, &entries);
  char disk[32];
  zuutilcpp_jsonParseStorageList(t, disk, sizeof disk);
  if (strnlen(disk, sizeof disk) >= sizeof disk) abort();

  const char* key = zureply_first_member(t, kZuReplyKeys, 27);
  if (key && !strstr(t, key)) abort();
  if (char* shown = zureq_redact(t)) {
    (void)strlen(shown);
    free(shown);
  }
  return 0;
}
