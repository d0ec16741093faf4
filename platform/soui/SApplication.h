// The toolkit application: resources, the initial definitions, object and
// skin factories, the translator and the message loop.
//
// Resources live in a folder with an index file "uires.idx":
//   <resource>
//     <LAYOUT><file name="XML_LOGIN" path="xml/dlg_login.xml"/></LAYOUT>
//     <IMG><file name="login_logo" path="image/login_logo.png"/></IMG>
//     ...
//   </resource>
// Each element names a resource type (compared without regard to case); a
// resource is named "TYPE:NAME" ("LAYOUT:XML_LOGIN", "smenu:menu_login_lang").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SHostWnd.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace SOUI {

// A source of resources: a folder with its index.
struct IResProvider : IObjRef {
  virtual BOOL Init(WPARAM wParam, LPARAM lParam) = 0;  // wParam: folder path (const wchar_t*)
  virtual BOOL HasResource(const wchar_t* type, const wchar_t* name) = 0;
  // The resource's bytes; false when there is none.
  virtual BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::string& out) = 0;
  // The file path of a resource, or empty.
  virtual SStringW GetPath(const wchar_t* type, const wchar_t* name) = 0;
};

enum { RES_PE = 0, RES_FILE = 1 };
BOOL CreateResProvider(int type, IObjRef** ppObj);

// The translator: language documents of the form
//   <language name="cn"><string src="Sign in">登录</string>...</language>
// translate each source text (the text the layouts carry) to the language's
// text.  A source text without an entry stays as it is.
#define LD_XML 1
struct ITranslator : IObjRef {
  virtual BOOL Load(LPVOID pData, UINT uType) = 0;  // pData: pugi::xml_node* with LD_XML
  virtual SStringW name() const = 0;
  virtual BOOL tr(const SStringW& src, SStringW& out) const = 0;
};
struct ITranslatorMgr : IObjRef {
  virtual BOOL CreateTranslator(ITranslator** ppTrans) = 0;
  // Installing a translator replaces the one of the same name; the newest
  // translator is asked first.
  virtual BOOL InstallTranslator(ITranslator* trans) = 0;
  virtual BOOL UninstallTranslator(const SStringW& name) = 0;
  virtual void SetLanguage(const SStringW& name) = 0;
  virtual SStringW GetLanguage() const = 0;
  virtual SStringW tr(const SStringW& src) const = 0;
};

// The component loader: on this platform the renderer, the image decoder
// and the translator are built in; the loader hands out new instances of
// them by the names start-up uses.
class SComMgr {
 public:
  explicit SComMgr(const wchar_t* imgDecoderName = L"imgdecoder-qt");
  BOOL CreateRender_GDI(IObjRef** ppObj);
  BOOL CreateImgDecoder(IObjRef** ppObj);
  BOOL CreateTranslator(IObjRef** ppObj);
  const SStringW& GetImgDecoderName() const { return decoder_; }

 private:
  SStringW decoder_;
};

class SObjectDefaultRegister {};

using WindowFactory = std::function<SWindow*()>;
using SkinFactory = std::function<ISkinObj*()>;

class SRealWnd;
// Makes and releases the native windows of "realwnd" elements.
struct IRealWndHandler : IObjRef {
  // The window for the control, or null.
  virtual HWND OnRealWndCreate(SRealWnd* pRealWnd) = 0;
  virtual void OnRealWndDestroy(SRealWnd* pRealWnd) = 0;
  virtual BOOL OnRealWndInit(SRealWnd* pRealWnd) { return FALSE; }
  virtual BOOL OnRealWndSize(SRealWnd* pRealWnd) { return FALSE; }
};

class SApplication {
 public:
  SApplication(IRenderFactory* renderFactory, HINSTANCE hInst, const wchar_t* hostClassName = L"SOUIHOST",
               const SObjectDefaultRegister& reg = SObjectDefaultRegister(), BOOL bImeApp = FALSE);
  ~SApplication();
  static SApplication* getSingletonPtr();
  static SApplication& getSingleton() { return *getSingletonPtr(); }

  // Resources.
  BOOL LoadSystemNamedResource(IResProvider* provider);
  // Adds a provider; `uidef` ("uidef:xml_init") names its initial
  // definitions (fonts, colours, skins, styles), which are loaded now.
  void AddResProvider(IResProvider* provider, const wchar_t* uidef = L"uidef:xml_init");
  BOOL HasResource(const wchar_t* type, const wchar_t* name) const;
  // "TYPE:NAME" or name and type.
  BOOL LoadXmlDocment(pugi::xml_document& doc, const SStringT& resId);
  BOOL LoadXmlDocment(pugi::xml_document& doc, const wchar_t* name, const wchar_t* type);
  BOOL LoadRawBuffer(const wchar_t* type, const wchar_t* name, std::string& out);
  // A bitmap of an "IMG" resource ("img:name" or "name"), or null.
  IBitmap* LoadImage(const SStringW& resId);
  BOOL HasImage(const SStringW& resId) const;

  // Translation.
  void SetTranslator(ITranslatorMgr* trans);
  ITranslatorMgr* GetTranslator() const { return translator_; }
  SStringW tr(const SStringW& src) const;

  // The message box template, an element <SOUI> of a layout (copied).
  BOOL SetMsgTemplate(pugi::xml_node node);
  pugi::xml_node GetMsgTemplate() const;

  // Object factories.
  template <typename T>
  BOOL RegisterWindowClass() {
    return RegisterWindowFactory(T::GetClassName(), [] { return static_cast<SWindow*>(new T()); });
  }
  template <typename T>
  BOOL RegisterSkinClass() {
    return RegisterSkinFactory(T::GetClassName(), [] { return static_cast<ISkinObj*>(new T()); });
  }
  BOOL RegisterWindowFactory(const SStringW& className, WindowFactory f);
  BOOL RegisterSkinFactory(const SStringW& className, SkinFactory f);
  SWindow* CreateWindowByName(const wchar_t* className) const;
  ISkinObj* CreateSkinByName(const wchar_t* className) const;

  // Styles from the initial definitions: <style><class name="cls_btn" .../></style>.
  const std::vector<std::pair<std::wstring, std::wstring>>* GetStyle(const SStringW& name) const;
  // Named colours and strings of the initial definitions.
  BOOL GetColor(const SStringW& name, COLORREF& out) const;
  SStringW GetDefFont() const { return defFont_; }

  void SetRealWndHandler(IRealWndHandler* handler) { realWnd_ = handler; }
  IRealWndHandler* GetRealWndHandler() const { return realWnd_; }

  // The message loop; returns when `hMainWnd` is destroyed (or Quit).
  int Run(HWND hMainWnd);
  void Quit(int code = 0);
  HWND GetMainWnd() const { return mainWnd_; }
  HINSTANCE GetInstance() const { return hInst_; }
  IRenderFactory* GetRenderFactory() const { return render_; }

 private:
  BOOL LoadUidef(const SStringW& resId);
  HINSTANCE hInst_;
  CAutoRefPtr<IRenderFactory> render_;
  std::vector<CAutoRefPtr<IResProvider>> providers_;
  CAutoRefPtr<ITranslatorMgr> translator_;
  CAutoRefPtr<IRealWndHandler> realWnd_;
  std::map<std::wstring, WindowFactory> windowFactories_;
  std::map<std::wstring, SkinFactory> skinFactories_;
  std::map<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>> styles_;
  std::map<std::wstring, COLORREF> colors_;
  SStringW defFont_;
  std::shared_ptr<pugi::xml_document> msgTemplate_;
  HWND mainWnd_ = nullptr;
  bool ownsQtApp_ = false;
};

}  // namespace SOUI
