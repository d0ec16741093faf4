// The application object, the resource folder, the initial definitions and
// the translator.
#include "SApplication.h"
#include "SListView.h"
#include "STree.h"
#include "SControls2.h"
#include "SPlatformWnd.h"

#include <QApplication>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "SControls.h"
#include "SQt_p.h"
#include "SWinApi.h"

namespace SOUI {

// Holds the toolkit's start-up state and answers lookups from it: resource files found through an
// index, factories that build windows and skins by class name, named colours and styles, and
// translated strings. AddResProvider puts a provider in front of the earlier ones and at once
// loads its definitions, which fill the font, colour and style tables and the shared skin pool.
// The SApplication constructor publishes the object as the global instance, so it must run before
// getSingleton is used.
IRenderFactory* NewRenderFactory();

static SApplication* g_app = nullptr;

static SStringW Lower(const wchar_t* s) {
  SStringW t(s ? s : L"");
  t.MakeLower();
  return t;
}

static std::string Narrow(const SStringW& s) { return vt::WideToUtf8(s.GetString(), s.GetLength()); }

// Splits "TYPE:NAME" (the type part is optional when a default is given).
static void SplitResId(const SStringW& resId, SStringW& type, SStringW& name) {
  // "uidef:xml_init" has its colon at 5, giving type "uidef" and name "xml_init". Without a colon
  // `type` is left untouched, which is how the caller's default survives.
  int c = resId.Find(L':');
  if (c < 0) {
    name = resId;
    return;
  }
  type = resId.Left(c);
  name = resId.Mid(c + 1);
}

// ---- the resource folder ----------------------------------------------------------

class SResProviderFiles : public TObjRefImpl<IResProvider> {
 public:
  // Reads the index once and keeps only the paths; the files themselves are opened on request.
  // Fails on a null folder, an index that does not parse or a root other than <resource>.
  BOOL Init(WPARAM wParam, LPARAM) override {
    const wchar_t* folder = reinterpret_cast<const wchar_t*>(wParam);
    if (!folder) return FALSE;
    folder_ = Narrow(folder);
    pugi::xml_document idx;
    if (!idx.load_file((folder_ + "/uires.idx").c_str())) return FALSE;
    pugi::xml_node root = idx.child("resource");
    if (!root) return FALSE;
    for (pugi::xml_node type : root.children()) {
      if (type.type() != pugi::node_element) continue;
      // Type keys are lower case to match Path(), while resource names keep their case:
      // "layout:XML_LOGIN" is found under <LAYOUT>, "layout:xml_login" is not.
      SStringW t = Lower(SStringW(type.name()));
      // Repeated elements of one type are merged, and a repeated name takes the later path.
      for (pugi::xml_node f : type.children("file"))
        files_[t.str()][SStringW(f.attribute("name").value()).str()] = f.attribute("path").value();
    }
    return TRUE;
  }
  // Asks the index only, so TRUE does not promise that the file can be opened; GetRawBuffer may
  // still fail.
  BOOL HasResource(const wchar_t* type, const wchar_t* name) override { return !Path(type, name).empty(); }
  BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::string& out) override {
    std::string p = Path(type, name);
    if (p.empty()) return FALSE;
    // Binary mode keeps the bytes unchanged, which images need.
    std::ifstream in(p, std::ios::binary);
    if (!in) return FALSE;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return TRUE;
  }
  SStringW GetPath(const wchar_t* type, const wchar_t* name) override { return SStringW(Path(type, name).c_str()); }

 private:
  std::string Path(const wchar_t* type, const wchar_t* name) {
    // With the folder "res", type "LAYOUT" and name "XML_LOGIN" listed as "xml/dlg_login.xml", the
    // result is "res/xml/dlg_login.xml". An unknown type or name gives an empty string, which the
    // callers read as not found.
    auto t = files_.find(Lower(type).str());
    if (t == files_.end()) return std::string();
    auto n = t->second.find(name ? name : L"");
    return n == t->second.end() ? std::string() : folder_ + "/" + n->second;
  }
  std::string folder_;
  std::map<std::wstring, std::map<std::wstring, std::string>> files_;
};

// The toolkit's system resources are built into the stand-in: the provider
// of the "library" kind initialises on any name and holds nothing.
class SResProviderBuiltIn : public TObjRefImpl<IResProvider> {
 public:
  BOOL Init(WPARAM, LPARAM) override { return TRUE; }
  BOOL HasResource(const wchar_t*, const wchar_t*) override { return FALSE; }
  BOOL GetRawBuffer(const wchar_t*, const wchar_t*, std::string&) override { return FALSE; }
  SStringW GetPath(const wchar_t*, const wchar_t*) override { return SStringW(); }
};

BOOL CreateResProvider(int type, IObjRef** ppObj) {
  if (!ppObj) return FALSE;
  // Any type other than RES_FILE, RES_PE included, gets the provider that holds nothing.
  if (type == RES_FILE) *ppObj = new SResProviderFiles();
  else *ppObj = new SResProviderBuiltIn();
  return TRUE;
}

// ---- translator -----------------------------------------------------------------------

class STranslator : public TObjRefImpl<ITranslator> {
 public:
  BOOL Load(LPVOID pData, UINT uType) override {
    if (uType != LD_XML || !pData) return FALSE;
    // The cast relies on the caller passing a pugi::xml_node pointer; `uType` is the only sign of
    // what `pData` is.
    auto* node = static_cast<pugi::xml_node*>(pData);
    if (!*node) return FALSE;
    name_ = SStringW(node->attribute("name").value());
    for (pugi::xml_node s : node->children("string")) {
      // Entries add to those of an earlier Load, and a repeated source text takes the later
      // translation.
      strings_[SStringW(s.attribute("src").value()).str()] = SStringW(s.text().get()).str();
    }
    return TRUE;
  }
  SStringW name() const override { return name_; }
  // Writes `out` only on a hit, so the manager can try one translator after another with the same
  // variable.
  BOOL tr(const SStringW& src, SStringW& out) const override {
    auto it = strings_.find(src.str());
    if (it == strings_.end()) return FALSE;
    out = SStringW(it->second);
    return TRUE;
  }

 private:
  SStringW name_;
  std::map<std::wstring, std::wstring> strings_;
};

class STranslatorMgr : public TObjRefImpl<ITranslatorMgr> {
 public:
  BOOL CreateTranslator(ITranslator** pp) override {
    if (!pp) return FALSE;
    *pp = new STranslator();
    return TRUE;
  }
  BOOL InstallTranslator(ITranslator* t) override {
    if (!t) return FALSE;
    // The name is read now to find the namesake, so a translator has to be loaded before it is
    // installed.
    UninstallTranslator(t->name());
    installed_.insert(installed_.begin(), CAutoRefPtr<ITranslator>(t));
    return TRUE;
  }
  BOOL UninstallTranslator(const SStringW& name) override {
    for (auto it = installed_.begin(); it != installed_.end(); ++it) {
      if ((*it)->name() == name) {
        // erase invalidates the iterator, so the loop must end here.
        installed_.erase(it);
        return TRUE;
      }
    }
    return FALSE;
  }
  void SetLanguage(const SStringW& name) override { lang_ = name; }
  SStringW GetLanguage() const override { return lang_; }
  SStringW tr(const SStringW& src) const override {
    if (src.IsEmpty()) return src;
    SStringW out;
    // The current language's translator wins; then the newest.
    for (auto& t : installed_)
      if (t->name() == lang_ && t->tr(src, out)) return out;
    // The second pass ignores the language: a text missing from the current one may appear in
    // another installed language before it falls back to the source text.
    for (auto& t : installed_)
      if (t->tr(src, out)) return out;
    return src;
  }

 private:
  std::vector<CAutoRefPtr<ITranslator>> installed_;
  SStringW lang_;
};

// ---- component loader -----------------------------------------------------------------

SComMgr::SComMgr(const wchar_t* imgDecoderName) : decoder_(imgDecoderName ? imgDecoderName : L"") {}

BOOL SComMgr::CreateRender_GDI(IObjRef** pp) {
  if (!pp) return FALSE;
  *pp = NewRenderFactory();
  return TRUE;
}
BOOL SComMgr::CreateImgDecoder(IObjRef** pp) {
  if (!pp) return FALSE;
  *pp = new TObjRefImpl<IImgDecoderFactory>();
  return TRUE;
}
BOOL SComMgr::CreateTranslator(IObjRef** pp) {
  if (!pp) return FALSE;
  *pp = new STranslatorMgr();
  return TRUE;
}

// ---- application ---------------------------------------------------------------------------

SApplication::SApplication(IRenderFactory* renderFactory, HINSTANCE hInst, const wchar_t*,
                           const SObjectDefaultRegister&, BOOL)
    : hInst_(hInst), render_(renderFactory) {
  // Set before the rest of the constructor, so code called from here can already reach the
  // instance.
  g_app = this;
  if (!QCoreApplication::instance()) {
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char arg0[] = "Vostrel";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
    ownsQtApp_ = true;
  }
  // Qt would otherwise leave the loop when the last window closes; here it ends on an explicit
  // exit such as Quit.
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) a->setQuitOnLastWindowClosed(false);
  ReopenMessaging();
  if (!render_) render_.Attach(NewRenderFactory());
  // Each class is filed under its own GetClassName, and CreateWindowByName returns null for a name
  // that was never registered. A new control therefore has to be registered here or by the program
  // before markup can name it.
  RegisterWindowClass<SWindow>();
  RegisterWindowClass<SStatic>();
  RegisterWindowClass<SButton>();
  RegisterWindowClass<SImageButton>();
  RegisterWindowClass<SImageWnd>();
  RegisterWindowClass<SCheckBox>();
  RegisterWindowClass<SRadioBox>();
  RegisterWindowClass<SRadioBox2>();
  RegisterWindowClass<SEdit>();
  RegisterWindowClass<SCaption>();
  RegisterWindowClass<SComboView>();
  RegisterWindowClass<SPanel>();
  RegisterWindowClass<SListView>();
  RegisterWindowClass<SMCListView>();
  RegisterWindowClass<SHeaderCtrl>();
  RegisterWindowClass<STileView>();
  RegisterWindowClass<STreeView>();
  RegisterWindowClass<STreeCtrl>();
  RegisterWindowClass<STabCtrl>();
  RegisterWindowClass<STabPage>();
  RegisterWindowClass<SToggle>();
  RegisterWindowClass<SProgress>();
  RegisterWindowClass<SSliderBar>();
  RegisterWindowClass<SRichEdit>();
  RegisterWindowClass<SGifPlayer>();
  RegisterWindowClass<SRealWnd>();
  RegisterWindowClass<SShellNotifyIcon>();
  RegisterSkinClass<SSkinImgList>();
  RegisterSkinClass<SSkinImgFrame>();
  RegisterSkinClass<SSkinColorRect>();
  RegisterSkinClass<SSkinAPNG>();
}

SApplication::~SApplication() {
  // The order matters: messaging and pending deletes are finished while the Qt application still
  // exists, then skins, providers and translator are let go. g_app is cleared last, so code run
  // during the teardown can still find the instance.
  ShutdownMessaging();
  FlushDeferredDeletes();
  SSkinPoolMgr::getSingleton().Clear();
  providers_.clear();
  translator_ = nullptr;
  // Only a QApplication made by the constructor is deleted; one that existed before belongs to the
  // program.
  if (ownsQtApp_) delete QCoreApplication::instance();
  g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() { return g_app; }

BOOL SApplication::LoadSystemNamedResource(IResProvider* provider) { return provider != nullptr; }

void SApplication::AddResProvider(IResProvider* provider, const wchar_t* uidef) {
  if (!provider) return;
  // Added before LoadUidef runs, because that finds the definitions through providers_. At the
  // front, the new provider overrides resources of the same name in older ones. It stays even when
  // its definitions cannot be loaded.
  providers_.insert(providers_.begin(), CAutoRefPtr<IResProvider>(provider));
  if (uidef && *uidef) LoadUidef(uidef);
}

BOOL SApplication::HasResource(const wchar_t* type, const wchar_t* name) const {
  for (auto& p : providers_)
    if (p->HasResource(type, name)) return TRUE;
  return FALSE;
}

// The first provider that delivers the bytes wins; one that lists the resource but cannot open its
// file is passed over.
BOOL SApplication::LoadRawBuffer(const wchar_t* type, const wchar_t* name, std::string& out) {
  for (auto& p : providers_)
    if (p->GetRawBuffer(type, name, out)) return TRUE;
  return FALSE;
}

BOOL SApplication::LoadXmlDocment(pugi::xml_document& doc, const wchar_t* name, const wchar_t* type) {
  std::string buf;
  if (!LoadRawBuffer(type, name, buf)) return FALSE;
  // Read as UTF-8 whatever the XML declaration says. load_buffer works on its own copy, so `buf`
  // may go away while `doc` lives on.
  return doc.load_buffer(buf.data(), buf.size(), pugi::parse_default, pugi::encoding_utf8) ? TRUE : FALSE;
}

BOOL SApplication::LoadXmlDocment(pugi::xml_document& doc, const SStringT& resId) {
  // The default type makes a bare "XML_LOGIN" mean "LAYOUT:XML_LOGIN".
  SStringW type = L"LAYOUT", name;
  SplitResId(resId, type, name);
  return LoadXmlDocment(doc, name, type);
}

IBitmap* SApplication::LoadImage(const SStringW& resId) {
  SStringW type = L"IMG", name;
  SplitResId(resId, type, name);
  for (auto& p : providers_) {
    SStringW path = p->GetPath(type, name);
    if (path.IsEmpty()) continue;
    auto* b = new SBitmap();
    // The new bitmap goes to the caller, who has to release it. One that does not load is released
    // here and the next provider is tried.
    if (SUCCEEDED(b->LoadFromFile(path))) return b;
    b->Release();
  }
  return nullptr;
}

BOOL SApplication::HasImage(const SStringW& resId) const {
  SStringW type = L"IMG", name;
  SplitResId(resId, type, name);
  return HasResource(type, name);
}

static void SkinsFrom(SApplication* app, pugi::xml_node skins) {
  for (pugi::xml_node s : skins.children()) {
    if (s.type() != pugi::node_element) continue;
    // The element name is the skin class; an unknown class is skipped without stopping the rest.
    ISkinObj* skin = app->CreateSkinByName(SStringW(s.name()));
    if (!skin) continue;
    for (pugi::xml_attribute a : s.attributes()) skin->SetAttribute(SStringW(a.name()), SStringW(a.value()));
    SSkinPoolMgr::getSingleton().AddSkin(skin);
    // Gives up this function's own reference; from here on the skin lives by the pool's.
    skin->Release();
  }
}

// Definitions add to those already loaded: a later colour or style class replaces its namesake and
// the others stay. FALSE means the document could not be read; parts it lacks are simply skipped.
BOOL SApplication::LoadUidef(const SStringW& resId) {
  pugi::xml_document doc;
  SStringW type = L"UIDEF", name;
  SplitResId(resId, type, name);
  if (!LoadXmlDocment(doc, name, type)) return FALSE;
  pugi::xml_node root = doc.child("UIDEF");
  // pugixml compares names with case, so a root spelled otherwise is taken as the first node.
  if (!root) root = doc.first_child();
  if (pugi::xml_node f = root.child("font")) {
    // face="Sans" size="14" gives "face:Sans,size:14"; a <font> with neither attribute gives
    // "size:13".
    SStringW desc;
    if (*f.attribute("face").value()) desc += SStringW(L"face:") + SStringW(f.attribute("face").value()) + L",";
    desc += SStringW(L"size:") + SStringW(f.attribute("size").as_string("13"));
    defFont_ = desc;
  }
  for (pugi::xml_node c : root.child("color").children()) {
    // A text that ParseColor rejects is not stored, so the name keeps its earlier value or stays
    // undefined.
    COLORREF cr;
    if (ParseColor(SStringW(c.text().get()), cr)) colors_[SStringW(c.name()).str()] = cr;
  }
  for (pugi::xml_node sk : root.children("skin")) {
    // Inline skins, or another file named by src ("uidef:skins").
    if (auto src = sk.attribute("src")) {
      pugi::xml_document more;
      // In the named file the skins are the children of its first node, whatever that node is
      // called.
      SStringW t2 = L"UIDEF", n2;
      SplitResId(SStringW(src.value()), t2, n2);
      if (LoadXmlDocment(more, n2, t2)) SkinsFrom(this, more.first_child());
    } else {
      SkinsFrom(this, sk);
    }
  }
  for (pugi::xml_node cls : root.child("style").children("class")) {
    auto& list = styles_[SStringW(cls.attribute("name").value()).str()];
    // A class defined again starts afresh instead of mixing with its earlier attributes.
    list.clear();
    for (pugi::xml_attribute a : cls.attributes()) {
      // The name is the lookup key and not part of the style; the other attributes keep their
      // document order.
      if (std::strcmp(a.name(), "name") == 0) continue;
      list.emplace_back(SStringW(a.name()).str(), SStringW(a.value()).str());
    }
  }
  return TRUE;
}

void SApplication::SetTranslator(ITranslatorMgr* trans) { translator_ = trans; }

SStringW SApplication::tr(const SStringW& src) const { return translator_ ? translator_->tr(src) : src; }

BOOL SApplication::SetMsgTemplate(pugi::xml_node node) {
  if (!node) return FALSE;
  // The deep copy outlives the layout the node came from. Setting a new template can destroy the
  // old document, so nodes got earlier from GetMsgTemplate must not be kept across this call.
  msgTemplate_ = std::make_shared<pugi::xml_document>();
  msgTemplate_->append_copy(node);
  return TRUE;
}

pugi::xml_node SApplication::GetMsgTemplate() const {
  return msgTemplate_ ? msgTemplate_->first_child() : pugi::xml_node();
}

BOOL SApplication::RegisterWindowFactory(const SStringW& className, WindowFactory f) {
  // Registering a name again replaces its factory, which lets a program substitute its own class
  // for a built-in one.
  windowFactories_[className.str()] = std::move(f);
  return TRUE;
}
BOOL SApplication::RegisterSkinFactory(const SStringW& className, SkinFactory f) {
  skinFactories_[className.str()] = std::move(f);
  return TRUE;
}
SWindow* SApplication::CreateWindowByName(const wchar_t* className) const {
  auto it = windowFactories_.find(className ? className : L"");
  return it == windowFactories_.end() ? nullptr : it->second();
}
ISkinObj* SApplication::CreateSkinByName(const wchar_t* className) const {
  auto it = skinFactories_.find(className ? className : L"");
  return it == skinFactories_.end() ? nullptr : it->second();
}

// The pointer leads into styles_: it stays usable while the application lives, but loading
// definitions with the same class changes the list behind it.
const std::vector<std::pair<std::wstring, std::wstring>>* SApplication::GetStyle(const SStringW& name) const {
  auto it = styles_.find(name.str());
  return it == styles_.end() ? nullptr : &it->second;
}

BOOL SApplication::GetColor(const SStringW& name, COLORREF& out) const {
  auto it = colors_.find(name.str());
  if (it == colors_.end()) return FALSE;
  out = it->second;
  return TRUE;
}

int SApplication::Run(HWND hMainWnd) {
  mainWnd_ = hMainWnd;
  // A handle that is no window ends the call with -1; exec would otherwise wait with no main
  // window to close.
  if (!::IsWindow(hMainWnd)) return -1;
  int r = QApplication::exec();
  mainWnd_ = nullptr;
  return r;
}

// Makes the running exec return `code`, which Run passes on; before the loop has started it has no
// effect.
void SApplication::Quit(int code) { QCoreApplication::exit(code); }

}  // namespace SOUI
