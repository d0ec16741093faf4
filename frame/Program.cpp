#include "Program.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <pugixml.hpp>

#include "DataPaths.h"
#include "Log.h"
#include "LoginDlg.h"
#include "MainDlgUpload.h"
#include "MainWindowLink.h"
#include "Startup.h"
#include "TunnelStart.h"
#include "VideoPlayDlg.h"
#include "ZuWndMgr.h"
#include "soui.h"

using namespace SOUI;

namespace {

void ReportFailedAssertion(const char* expression) {
  fprintf(stderr, "Assertion failed: %s\n", expression);
  WriteLog(3, "CZuApp", "assertion failed: %s", expression);
}

}  // namespace

CProgram::CProgram() = default;

CProgram::~CProgram() { Stop(); }

bool CProgram::Start() {
  // 3. Sockets need no start-up here; a peer that closes must not kill us.
  signal(SIGPIPE, SIG_IGN);

  // 4-8. Data paths, the window registry (before any worker thread), the
  // tunnel, the configuration skeletons, LAN discovery.
  if (!InitDataPaths()) WriteLog(3, "CZuApp", "the data folders cannot be set up");
  CZuWndMgr::GetInstance();
  // The tunnel library (and libnice, libsoup behind it) loads on the tunnel
  // start's own thread once the login window has painted; what the windows
  // send before it is connected waits in order.
  zunet_hold_load();
  AddFirstPaintHook([] { zunet_release_load(); });
  StartTunnelThread();
  CreateConfigFiles();
  StartLanDiscoveryThread();

  // 9-11. Components; the working folder is <exe dir>/../Vostrel.
  SComMgr comMgr(L"imgdecoder-gdip");
  CStringA workDir = GetWorkDir();
  if (chdir(workDir) != 0) WriteLog(2, "CZuApp", "cannot enter the working folder %s", workDir.GetString());
  CAutoRefPtr<IRenderFactory> renderFactory;
  CAutoRefPtr<IImgDecoderFactory> imgDecoderFactory;
  CAutoRefPtr<ITranslatorMgr> translator;
  comMgr.CreateRender_GDI(reinterpret_cast<IObjRef**>(&renderFactory));
  comMgr.CreateImgDecoder(reinterpret_cast<IObjRef**>(&imgDecoderFactory));
  comMgr.CreateTranslator(reinterpret_cast<IObjRef**>(&translator));
  renderFactory->SetImgDecoderFactory(imgDecoderFactory);

  // 12-14. The toolkit application, its system resources, the resource folder.
  app_ = new SApplication(renderFactory, nullptr, L"SOUIHOST", SObjectDefaultRegister(), FALSE);
  {
    CAutoRefPtr<IResProvider> sysRes;
    CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&sysRes));
    if (sysRes->Init(reinterpret_cast<WPARAM>(L"soui-sys-resource"), 0)) app_->LoadSystemNamedResource(sysRes);
    else ReportFailedAssertion("0");
  }
  CAutoRefPtr<IResProvider> resProvider;
  CreateResProvider(RES_FILE, reinterpret_cast<IObjRef**>(&resProvider));
  BOOL bLoaded = resProvider->Init(reinterpret_cast<WPARAM>(L"uires"), 0);
  if (!bLoaded) ReportFailedAssertion("bLoaded");

  // 15-16. The UI language, then the resources with their initial definitions.
  CStringA langCode;
  SetLanguage(ChooseUiLanguage(GetLangFilePath(), GetUserDefaultUILanguage(), langCode));
  app_->AddResProvider(resProvider, L"uidef:xml_init");

  // 17. The language's strings.
  if (translator) {
    app_->SetTranslator(translator);
    pugi::xml_document langDoc;
    if (app_->LoadXmlDocment(langDoc, CString(langCode), L"lang")) {
      CAutoRefPtr<ITranslator> pack;
      translator->CreateTranslator(&pack);
      pugi::xml_node root = langDoc.child("language");
      pack->Load(&root, LD_XML);
      translator->SetLanguage(pack->name());
      translator->InstallTranslator(pack);
    }
  }

  // 18. The message-box template.
  {
    pugi::xml_document msgDoc;
    if (app_->LoadXmlDocment(msgDoc, L"XML_MESSAGEBOX", L"LAYOUT")) app_->SetMsgTemplate(msgDoc.child("SOUI"));
  }

  // 19-20. The program's controls and skins, the real-window handler.
  RegisterProgramControls(app_);
  // The player's video surface comes from the program's real-window handler.
  InstallPlayerRealWndHandler(app_);
  InstallDownloadQueueOpener();

  // 21. The login window.  The main window it creates (hidden until a
  // sign-in) is built right after the login window's first paint.
  MainWindowLink::DeferBuildToFirstPaint();
  login_ = std::make_unique<CLoginDlg>();
  if (!login_->Create(GetActiveWindow(), 0, 0, 0, 0)) {
    // Without its layout there is no window to show: say why and stop.
    fprintf(stderr, "Vostrel: the login window cannot be built from \"uires\" in %s\n", workDir.GetString());
    WriteLog(4, "CZuApp", "the login window cannot be built from uires in %s", workDir.GetString());
    Stop();
    return false;
  }
  login_->SendMessageW(WM_INITDIALOG, 0, 0);
  login_->CenterWindow();
  login_->ShowWindow(SW_SHOWNORMAL);
  return true;
}

void CProgram::Run() {
  if (app_ && login_) app_->Run(login_->m_hWnd);
}

void CProgram::Stop() {
  login_.reset();
  delete app_;
  app_ = nullptr;
}
