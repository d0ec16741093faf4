/*
 * An int is passed where the format's %s expects text.
 */
#include "Log.h"
void Use(int n) { WriteLog(0, "CMainDlg", "msg=%s", n); }
