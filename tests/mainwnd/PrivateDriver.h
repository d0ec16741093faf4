// What the private-space end-to-end tests share: the dialogs and message
// boxes answered through the modal hook as a user would, and the search of
// the program's files for a secret.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "STestHarness.h"
#include "soui.h"

namespace privtest {

namespace t = SOUI::test;
namespace fs = std::filesystem;

// Every file under `dir` that holds `secret`.
inline std::vector<std::string> FilesHolding(const std::string& dir, const std::string& secret) {
  std::vector<std::string> hits;
  std::error_code ec;
  // A folder that cannot be opened gives the end iterator at once, so the result is then empty;
  // files are read whole and in binary, so a secret inside a database is found too.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find(secret) != std::string::npos) hits.push_back(it->path().string());
  }
  return hits;
}

// The last verification code the box mailed (its transcript file).
inline std::string MailedCode(const std::string& transcript) {
  std::ifstream in(transcript);
  std::string line, code;
  while (std::getline(in, line)) {
    size_t at = line.find("\"verification_code\"");
    if (at == std::string::npos) continue;
    // The search starts after the colon, which skips the key's own closing quote: in
    // "verification_code": "4711" at column 0 the colon is at 19, q becomes 21, the closing quote
    // is at 26, and 26 - 21 - 1 = 4 characters are taken. A later line overwrites the code, and
    // with no match it stays empty.
    size_t q = line.find('"', line.find(':', at) + 1);
    code = line.substr(q + 1, line.find('"', q + 1) - q - 1);
  }
  return code;
}

// Answers are used up front first, one per dialog; message boxes are recorded and closed without
// taking one. The hook holds this object's address, so it must stay in place while dialogs can
// open.
struct Driver {
  struct Answer {
    std::vector<std::pair<const wchar_t*, std::wstring>> typed;
    const wchar_t* button = nullptr;  // pressed instead of OK
    std::function<void(SOUI::SHostDialog&)> whileOpen;
    bool cancel = false;
  };
  std::vector<Answer> answers;
  std::vector<std::wstring> dialogs, boxes;
  Driver() {
    SOUI::SetModalHook([this](SOUI::SHostDialog& d) {
      if (SOUI::SWindow* text = d.FindChildByName(L"msgtext")) {
        boxes.push_back(text->GetWindowText(TRUE).GetString());
        d.EndDialog(IDOK);
        return;
      }
      dialogs.push_back(d.GetResId().GetString());
      if (answers.empty()) {
        d.EndDialog(IDCANCEL);
        return;
      }
      // Copied and removed before use, so a dialog opened while this one is being answered takes
      // the next answer.
      Answer a = answers.front();
      answers.erase(answers.begin());
      if (a.whileOpen) a.whileOpen(d);
      for (auto& [edit, text] : a.typed) {
        SOUI::SWindow* e = d.FindChildByName(edit);
        if (!e) {
          ADD_FAILURE() << "no edit";
          continue;
        }
        e->SetWindowTextW(L"");
        t::TypeText(e, text.c_str());
      }
      if (a.cancel) d.EndDialog(IDCANCEL);
      else t::Click(a.button ? d.FindChildByName(a.button) : d.FindChildByID(IDOK));
      // A dialog that refuses the input stays open; it fails the test and is cancelled so that the
      // run can go on.
      if (!d.IsEnded()) {
        ADD_FAILURE() << "the dialog was left open";
        d.EndDialog(IDCANCEL);
      }
    });
  }
  ~Driver() { SOUI::SetModalHook(nullptr); }
  // Boxes are kept after a match, so a text shown earlier satisfies a later call at once.
  bool BoxShown(const std::wstring& text, int ms = 60000) {
    return t::PumpUntil([&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }, ms);
  }
};

}  // namespace privtest
