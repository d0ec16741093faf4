/*
 * The caller's text itself becomes the format, not an argument.
 */
#include "Log.h"
void Use(const char* fromBox) { WriteLog(0, "CMainDlg", fromBox); }
