/*
 * The format asks for two values, and the call passes one.
 */
#include "Log.h"
void Use() { WriteLog(0, "CMainDlg", "msg=%s selCount=%d", "x"); }
