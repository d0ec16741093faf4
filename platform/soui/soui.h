// The DirectUI toolkit stand-in: everything program code uses of it.
#pragma once

#include "SApplication.h"
#include "SControls.h"
#include "SDef.h"
#include "SEvents.h"
#include "SAdapter.h"
#include "SHostWnd.h"
#include "SListView.h"
#include "SMenu.h"
#include "SMessageBox.h"
#include "SMsgMap.h"
#include "SRender.h"
#include "SSkin.h"
#include "STree.h"
#include "SWinApi.h"
#include "SWindow.h"
