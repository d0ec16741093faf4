/*
 * Holds the login texts as constant records of four wide strings and picks one by the current
 * language. Each record is filled by position in the order cn, en, tw, vt, so swapped strings
 * still compile and show up only as the wrong language on screen. The records are const and get
 * external linkage only through the header's extern declarations; without this include, other
 * files could not link to them. Line breaks inside the texts are part of the layout, since some
 * texts are joined with others or with values.
 */
#include "LoginTexts.h"

#include "DataPaths.h"

// Asks for the language on every call, so a text fetched after a language change is in the new
// language, while one already copied or shown stays as it was. Language 3 returns the tw string; 0
// or 7 falls to the default and returns vt, so an unexpected number still gives a text. The result
// points to a string literal: it lasts as long as the program and must be neither freed nor
// changed.
const wchar_t* Tr(const LangText& t) {
  switch (GetLanguage()) {
    case 1: return t.cn;
    case 2: return t.en;
    case 3: return t.tw;
    default: return t.vt;
  }
}

namespace LoginText {

const LangText kTipsCaption = {L"提示", L"Tips", L"提示", L"Mẹo"};
// One message serves for both fields, so it does not tell the user which of them is empty.
const LangText kEmptyFields = {L"用户名和密码不能为空！", L"Name and Password Can't be empty！", L"用戶名和密碼不能為空！",
                               L"Tên người dùng và mật khẩu không được để trống!"};
const LangText kBadMailbox = {L"邮箱格式不正确！", L"The mailbox format is incorrect!", L"郵箱格式不正確！",
                              L"Hộp thư không được định dạng đúng!"};
// The text only describes the password rule. Whenever the rule changes, all four strings have to
// change with it, including the numbers 8 and 16.
const LangText kBadPassword = {
    L"密码必须包含大小写字母和数字，且长度8-16！",
    L"Password must contain uppercase and lowercase letters and numbers and 8-16 length!",
    L"密碼必須包含大小寫字母和數字，且長度8-16！",
    L"Mật khẩu phải chứa chữ và số viết hoa, viết thường và độ dài là 8-16!"};

const LangText kSwitchQuestion = {
    L"已经连接到其它设备！\n\n确认断开当前连接，并连接到新设备？\n",
    L"Already connected to another device! \n\nAre you sure to disconnect the current connection and connect to the new "
    L"device? \n",
    L"已經連接到其它設備！\n\n確認中斷目前連接，並連接到新設備？\n",
    L"Đã kết nối với thiết bị khác! \n\nBạn có chắc chắn ngắt kết nối hiện tại và kết nối với thiết bị mới không?  n"};
const LangText kDeleteCaption = {L"确认删除设备？", L"Confirm to delete device?", L"確認刪除設備？",
                                 L"Bạn có chắc chắn xóa thiết bị không?"};
const LangText kDeleteRefused = {L"用户名或密码错误，不可删除设备！",
                                 L"Incorrect user name or password, the device cannot be deleted!",
                                 L"用戶名或密碼錯誤，不可刪除設備！",
                                 L"Tên người dùng hoặc mật khẩu không chính xác, không thể xóa thiết bị!"};
// Blames the password alone, while kDeleteRefused and kLoginMismatch speak of the user name as
// well.
const LangText kLoginRefused = {L"密码错误，请重新输入", L"Password is incorrect, Please retry.", L"密碼錯誤，請重試",
                                L"Mật khẩu không chính xác, vui lòng thử lại"};
// The leading line breaks leave empty lines above the message. Their number differs between
// languages, three in English and four in the others, so code must not strip or count a fixed
// number.
const LangText kSaveFailed = {L"\n\n\n\n错误：设备未能保存！\n\n请关闭窗口，稍后再试。",
                              L"\n\n\nError: The device could not be saved! \n\nPlease close the window and try again later.",
                              L"\n\n\n\n錯誤：設備未能保存！\n\n請關閉視窗，稍後再試。",
                              L"\n\n\n\nLỗi: Không thể lưu thiết bị! \n\nVui lòng đóng cửa sổ và thử lại sau."};

const LangText kScanHint = {L"\n\n\n\n请用手机APP的 \"PC登陆\" 功能扫描此二维码",
                            L"\n\n\n\nPlease use the \"PC login\" function of the mobile APP to scan this QR code",
                            L"\n\n\n\n請用手機APP的 \"PC登錄\" 功能掃描此二維碼",
                            L"\n\n\n\nChọn chức năng \" Đăng nhập trên PC \" trên điện thoại và quét mã QR này"};
// Ends with the colon and no line break, so a value appended to it continues on the same line.
const LangText kDeviceNameLabel = {L"\n\n\n\n设备名称：", L"\n\n\n\nDevice name:", L"\n\n\n\n設備名稱：",
                                   L"\n\n\n\nTên thiết bị:"};
// Brings its own leading line break, so it can follow other text without a separator.
const LangText kDeviceNameHint = {
    L"\n\n手机APP添加设备扫描 -> 从电脑获取设备信息", L"\nMobile APP add device scan -> get device information from computer",
    L"\n\n手機APP增加設備掃碼 -> 從電腦取得設備訊息",
    L"\n\nThêm thiết bị quét trên APP dành cho thiết bị di động -> lấy thông tin thiết bị từ máy tính"};
const LangText kEmptyReply = {L"\n\n\n\n错误：无结果！！\n\n请关闭窗口，稍后再试。",
                              L"\n\n\nError: No results! ! \n\nPlease close the window and try again later.",
                              L"\n\n\n\n錯誤：無結果！！\n\n請關閉視窗，稍後再試。",
                              L"\n\n\n\nLỗi: Không có kết quả !! \n\nVui lòng đóng cửa sổ và thử lại sau."};
const LangText kNotScanLogin = {L"\n\n\n\n信息格式错误！\n\n请关闭窗口，稍后再试。",
                                L"\n\n\n\nInformation format error! \n\nPlease close the window and try again later.",
                                L"\n\n\n\n訊息格式錯誤！\n\n請關閉視窗，稍後再試。",
                                L"\n\n\n\nĐịnh dạng thông báo không chính xác! \n\nVui lòng đóng cửa sổ và thử lại sau."};
// Reports the same error as kMissingField[0], but without the empty lines and the advice to close
// the window, so the two are not interchangeable in layout.
const LangText kNoMacMessage = {L"错误：没有设备MAC！", L"Error: No device MAC!", L"錯誤：沒有設備MAC！",
                                L"Lỗi: Không có MAC của thiết bị!"};
// The index selects the missing item: 0 MAC, 1 device ID, 2 device name, 3 user name, 4 password,
// 5 e-mail. Index 3 with language 2 gives "Error: No username!". Code that indexes the table
// depends on this order, so rows must not be moved. A removed row would still compile, because the
// size is fixed at 6, and would leave null pointers in the last one.
const LangText kMissingField[6] = {
    {L"\n\n\n\n错误：没有设备MAC！\n\n请关闭窗口，稍后再试。",
     L"\n\n\nError: No device MAC! \n\nPlease close the window and try again later.",
     L"\n\n\n\n錯誤：沒有設備MAC！\n\n請關閉視窗，稍後再試。",
     L"\n\n\n\nLỗi: Không có thiết bị MAC! \n\nVui lòng đóng cửa sổ và thử lại sau."},
    {L"\n\n\n\n错误：没有设备ID！\n\n请关闭窗口，稍后再试。",
     L"\n\n\nError: No device ID! \n\nPlease close the window and try again later.",
     L"\n\n\n\n錯誤：沒有設備ID！\n\n請關閉視窗，稍後再試。",
     L"\n\n\n\nLỗi: Không có ID thiết bị! \n\nVui lòng đóng cửa sổ và thử lại sau."},
    {L"\n\n\n\n错误：没有设备名称！\n\n请关闭窗口，稍后再试。",
     L"\n\n\nError: No device name! \n\nPlease close the window and try again later.",
     L"\n\n\n\n錯誤：沒有設備名稱！\n\n請關閉視窗，稍後再試。",
     L"\n\n\n\nLỗi: Không có tên thiết bị! \n\nVui lòng đóng cửa sổ và thử lại sau."},
    {L"\n\n\n\n错误：没有用户名！\n\n请关闭窗口，稍后再试。",
     L"\n\n\nError: No username! \n\nPlease close the window and try again later.",
     L"\n\n\n\n錯誤：沒有用戶名！\n\n請關閉視窗，稍後再試。",
     L"\n\n\n\nLỗi: Không có tên người dùng! \n\nVui lòng đóng cửa sổ và thử lại sau."},
    {L"\n\n\n\n错误：没有密码！\n\n请关闭窗口，稍后再试。",
     L"n\n\n\nError: No password! \n\nPlease close the window and try again later.",
     L"\n\n\n\n錯誤：沒有密碼！\n\n請關閉視窗，稍後再試。",
     L"\n\n\n\nLỗi: Không có mật khẩu! \n\nVui lòng đóng cửa sổ và thử lại sau."},
    {L"\n\n\n\n错误：没有电子邮件！！\n\n请关闭窗口，稍后再试。",
     L"\n\n\nError: No email! ! \n\nPlease close the window and try again later.",
     L"\n\n\n\n錯誤：沒有電子郵件！！\n\n請關閉視窗，稍後再試。",
     L"\n\n\n\nLỗi: Không có email !! \n\nVui lòng đóng cửa sổ và thử lại sau."},
};
const LangText kBadAnswer = {L"\n\n\n\n错误：设备信息无效！\n\n请关闭窗口，稍后再试。",
                             L"\n\n\nError: The device information is not valid! \n\nPlease close the window and try again later.",
                             L"\n\n\n\n錯誤：設備訊息無效！\n\n請關閉視窗，稍後再試。",
                             L"\n\n\n\nLỗi: Thông tin thiết bị không hợp lệ! \n\nVui lòng đóng cửa sổ và thử lại sau."};
// Ends with a blank line, so text appended to it starts on a line of its own; kStoredAfter opens
// with a line break and can close such a message.
const LangText kStoredBefore = {L"\n\n\n\n成功，已保存设备：\n\n", L"\n\n\nSuccessful, device saved:\n\n",
                                L"\n\n\n\n成功，已保存設備：\n\n", L"\n\n\n\nThành công, thiết bị đã lưu: \n\n"};
const LangText kStoredAfter = {L"\n\n请关闭窗口返回。", L"\nPlease close the window to return.", L"\n\n請關閉視窗返回。",
                               L"\n\nVui lòng đóng cửa sổ để quay lại."};
const LangText kLoginMismatch = {L"登录用户名、密码错误，请重新登录！",
                                 L"The login user name and password are wrong, please log in again!",
                                 L"登錄用戶名稱、密碼錯誤，請重新登錄！",
                                 L"Tên người dùng và mật khẩu đăng nhập bị sai, vui lòng đăng nhập lại!"};

const LangText kConfiguredAlready = {L"设备已配置！", L"Device is configued.", L"設備已設定！",
                                     L"Đã định cấu hình thiết bị!"};
// Covers two cases of the set-up answer: a kind that is neither '0' nor '1', and an address that
// is empty or differs from the sender's. Only the log tells the second case apart.
const LangText kOtherAnswer = {L"消息格式错误，请稍后重试！", L"Message format error, please try again later!",
                               L"格式錯誤，請稍後重試！",
                               L"Định dạng tin nhắn không chính xác, vui lòng thử lại sau!"};
// Shared by several failures of the set-up: the request cannot be built, the worker cannot start,
// the exchange fails, or the box returns a status other than the two accepted ones.
const LangText kSetupFailed = {L"配置失败，请稍后重试！", L"Configuration failed, please try again later!",
                               L"設定失敗，請稍後重試！",
                               L"Định cấu hình không thành công, vui lòng thử lại sau!"};
// First piece of the final set-up message, which is joined as kSetupDone, then kSetupUserExists if
// the account was there already, then kSetupAddress and the MAC. The blank line at the end
// separates it from whichever piece comes next.
const LangText kSetupDone = {L"配置成功！\n\n", L"Configuration successful!\n\n", L"設定成功！\n\n",
                             L"Cấu hình thành công! \n\n"};
// Also ends with a blank line, because kSetupAddress always follows it.
const LangText kSetupUserExists = {
    L"用户已存在，如果想重新创建该用户，请先用管理员功能删除用户！\n\n",
    L"The user already exists, if you want to recreate the user, please delete the user with the administrator "
    L"function!\n\n",
    L"用戶名稱已存在，如果再次新增該用戶，請先用管理員功能刪除用戶！\n\n",
    L"Người dùng đã tồn tại, nếu bạn muốn tạo lại người dùng, vui lòng xóa người dùng có chức năng quản trị viên! \n\n"};
// Last fixed piece: the MAC is appended directly, so a line break at its end would split the label
// from its value.
const LangText kSetupAddress = {L"设备地址：", L"Device address: ", L"設備位址：", L"Địa chỉ thiết bị:"};

}  // namespace LoginText
