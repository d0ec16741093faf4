// Texts of the settings, version and update dialogs and the FTP/Samba page.
//
// ByLanguage picks one of the four forms of a text by the UI language
// (GetLanguage: 1 Simplified Chinese, 2 English, 3 Traditional Chinese, any
// other Vietnamese), for the texts whose four forms are fixed in code.
// Translated looks an English source text up in the installed language
// document (uires/lang/*.xml), as the layouts' texts are.
#pragma once

#include "DataPaths.h"
#include "soui.h"

inline const wchar_t* ByLanguage(const wchar_t* cn, const wchar_t* en, const wchar_t* tw, const wchar_t* vt) {
  switch (GetLanguage()) {
    case 1: return cn;
    case 2: return en;
    case 3: return tw;
    default: return vt;
  }
}

inline CString Translated(const wchar_t* english) {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? CString(app->tr(english)) : CString(english);
}

// The caption "Tips" of the program's message boxes.
inline const wchar_t* TipsCaption() { return ByLanguage(L"提示", L"Tips", L"提示", L"Mẹo"); }
