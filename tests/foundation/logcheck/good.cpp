/*
 * Both arguments match the literal format in count and type.
 */
#include "Log.h"
void Use(const char* name, int n) { WriteLog(0, "CMainDlg", "OnReceiveLoginMsg msg=%s n=%d", name, n); }
