// ftplib: the FTP/FTPS client of the program.
//
// One control connection per client, secured with "AUTH TLS" (TLS 1.2 only,
// the server certificate verified against the trusted certificates of the
// FTP environment), passive-mode data connections that always go to the
// control connection's peer, image-mode transfers accounted in blocks of
// 1024 bytes (the cancel and LAN-presence checks and the progress timing run
// per block; socket and file calls move larger runs).  FtpXfer is the
// program's transfer routine: size check, resume, the checks and the
// progress status lines; a file transfer succeeds only when every byte moved
// and the server's final reply is "226" (a 552, 451 or 426 after the data
// is a failure).  A local file written to is never opened through a link.
// Where the server's certificate names IP addresses, the address connected
// to must be among them (a certificate naming none is checked by its CA
// only).
//
// Results are 1 for success and 0 for failure unless a declaration says
// otherwise; the reason is in LastResponse().  A client belongs to one thread.
//
// Nothing that would put CR or LF on the control channel is ever sent: such a
// command is refused before anything is written.
#pragma once

#include <openssl/ssl.h>
#include <sys/time.h>

#include <cstdint>
#include <string>

class ftplib;
struct ftphandle;

// Process-wide environment of the FTP code: account password, trust anchors,
// where the box is and where status lines go.  Set once at start-up (or by a
// test) before the first job; the texts are copied.
struct FtpEnvironment {
    const char* password;               // password of the box's "ftp" account; null: the setting
    const char* caFile;                 // PEM file of the trusted certificates; null: the setting
    int port;                           // FTP port of the box, 21
    const char* (*lanDeviceIp)();       // the box's LAN address (dotted IPv4)
    bool (*lanDeviceFound)();           // the box is still on the LAN; asked once per block
    int (*onFileStatus)(const char* line);  // receives every status line
    long long (*now)();                 // seconds since 1970; null: the system clock
};
// Null fields take their defaults: password and trusted certificates from
// the settings (below), port 21, address "127.0.0.1", box always found,
// status lines parsed into the shared TransferStatus record, the system
// clock.  Before any call the settings and those defaults apply.
void ftp_set_environment(const FtpEnvironment* env);

// The FTP settings: [ftp] password and [box] trusted_certificates (the
// certificate authority of the box's TLS servers; a relative path is taken
// from workDir), the user's file winning over the shipped one.  Never logged.
struct FtpSettings {
    std::string password;
    std::string caFile;
};
FtpSettings ftp_read_settings(const std::string& shippedFile, const std::string& userFile,
                              const std::string& workDir);
// Seconds since 1970 from the environment's clock.
long long ftp_now();

// Pure parsers of server replies (no sockets inside).
// The six numbers after the first "(" of a PASV reply; 0 or -1.
int ftp_parse_pasv(const char* reply, unsigned char addr[4], unsigned short* port);
// "213 <size>": the code and an unsigned size; 0 or -1.
int ftp_parse_size(const char* reply, unsigned long long* size);
// "213 YYYYMMDDHHMMSS[.sss]" as seconds since 1970 (UTC); 0 or -1.
int ftp_parse_mdtm(const char* reply, long long* seconds);
// True when a command line may go on the control channel: no CR, LF, and
// with " ", "\r\n" and NUL it fits max bytes.
bool ftp_command_ok(const char* cmd, size_t max);

typedef int (*FtpCallbackXfer)(uint64_t xfered, void* arg);  // 0 stops the transfer
typedef int (*FtpCallbackIdle)(void* arg);                   // 0 stops waiting
typedef void (*FtpCallbackLog)(const char* text, void* arg, bool received);
typedef bool (*FtpCallbackCert)(void* arg, X509* cert);      // false refuses the server

// One connection, control or data.  The client owns its control handle; a
// data handle comes from FtpAccess and is destroyed by FtpClose.
struct ftphandle {
    char* cput;              // put position in buf
    char* cget;              // get position in buf
    int handle;              // socket; 0 when there is none
    int cavail;              // bytes waiting in buf
    int cleft;               // free space in buf
    char* buf;               // 1024-byte line buffer (control, ASCII data)
    int dir;                 // 0 control, 1 read, 2 write
    ftphandle* ctrl;         // control handle of a data connection; null on control
    int cmode;               // 1 passive, 2 active
    struct timeval idletime;
    FtpCallbackXfer xfercb;
    FtpCallbackIdle idlecb;
    FtpCallbackLog logcb;
    void* cbarg;
    uint32_t xfered;         // bytes moved on this connection
    uint32_t cbbytes;        // transfer-callback interval; 0 = none
    uint32_t xfered1;        // bytes since the last transfer callback
    char response[512];      // last reply line, or an error text
    SSL* ssl;
    SSL_CTX* ctx;            // the client's context (not owned by data handles)
    BIO* sbio;
    int tlsctrl;             // control connection runs TLS
    int tlsdata;             // data connections are protected
    FtpCallbackCert certcb;
    uint64_t offset;         // resume offset; FtpXfer counts moved bytes in it
    bool correctpasv;        // kept for callers; the PASV address is always replaced
};

class ftplib {
public:
    enum accesstype { dir = 1, dirverbose, fileread, filewrite, filereadappend, filewriteappend };
    enum transfermode { ascii = 'A', image = 'I' };
    enum connmode { pasv = 1, port };
    enum fxpmethod { defaultfxp = 0, alternativefxp };
    enum dataencryption { unencrypted = 0, secure };

    ftplib();   // makes the TLS context and the control handle; cannot fail short of memory
    ~ftplib();  // frees them; does not close a connection (see Quit)

    int Connect(const char* host);  // "host" or "host:port"; reads the greeting
    int NegotiateEncryption();      // AUTH TLS and the handshake
    int Login(const char* user, const char* pass);
    int Quit();                     // QUIT and close; 0 without a connection
    char* LastResponse();
    int SysType(char* buf, int max);
    int Pwd(char* path, int max);
    int Chdir(const char* path);
    int Cdup();
    int Mkdir(const char* path);    // a "550" reply also counts as success
    int Rmdir(const char* path);
    int Delete(const char* path);
    int Rename(const char* src, const char* dst);
    int Site(const char* cmd);
    int Raw(const char* cmd);
    int ModDate(const char* path, char* dt, int max);
    int Size(const char* path, unsigned long long* size, transfermode mode);
    int Get(const char* outputfile, const char* path, transfermode mode, uint64_t offset = 0);
    int Put(const char* inputfile, const char* path, transfermode mode, uint64_t offset = 0);
    int Dir(const char* outputfile, const char* path);
    int Nlst(const char* outputfile, const char* path);
    ftphandle* RawOpen(const char* path, accesstype type, transfermode mode);  // null on failure
    int RawClose(ftphandle* handle);
    int RawWrite(void* buf, int len, ftphandle* handle);
    int RawRead(void* buf, int max, ftphandle* handle);
    void SetConnmode(connmode mode);
    int SetDataEncryption(dataencryption enc);
    void SetCallbackArg(void* arg);
    void SetCallbackBytes(uint32_t bytes);
    void SetCallbackCertFunction(FtpCallbackCert cb);
    void SetCallbackIdleFunction(FtpCallbackIdle cb);
    void SetCallbackIdletime(int ms);
    void SetCallbackLogFunction(FtpCallbackLog cb);
    void SetCallbackXferFunction(FtpCallbackXfer cb);

    // Name that status lines carry instead of the local file's own name
    // (a download into "<name>.part" reports "<name>").  Empty: the local name.
    void SetStatusName(const char* name) { mp_statusName = name ? name : ""; }

    // 1 until the server answers "AUTH TLS" with a "50" reply.
    int AuthTlsAccepted() const { return mp_authtls; }

    // While held, Quit leaves the logged-in control connection open (the
    // transfers end with a Quit of their own): the kept connection of the
    // jobs (FtpJob.cpp) is closed by a Quit after Hold(false).
    void Hold(bool hold) { mp_hold = hold; }

    // Creates one folder on the box (its own connection, TLS required).
    static int MkdirOnNas(const char* path);
    // Server-to-server copy between two logged-in clients: 1 when both final
    // replies are 2xx, -1 when TYPE, PASV or PORT is refused, 0 otherwise.
    // defaultfxp opens the passive port on the destination and sends RETR
    // first; alternativefxp opens it on the source and sends STOR first.
    static int Fxp(ftplib* src, ftplib* dst, const char* pathSrc, const char* pathDst,
                   transfermode mode, fxpmethod method);
    // One FTP job: direction 0 download, 1 upload (see FtpJob.h).
    static int zuutilcpp_ftps_updownload(int direction, const char* remote, const char* local);

private:
    ftphandle* mp_ftphandle;
    int mp_authtls;
    std::string mp_statusName;
    bool mp_hold = false;

    void ClearHandle();
    int WriteCmd(const char* cmd, ftphandle* nControl);
    int FtpSendCmd(const char* cmd, char expresp, ftphandle* nControl);
    int readresp(char c, ftphandle* nControl);
    int readline(char* buf, int max, ftphandle* ctl, bool wholeLine);
    int writeline(const char* buf, int len, ftphandle* nData);
    int socket_wait(ftphandle* ctl);
    int FtpAccess(const char* path, accesstype type, transfermode mode, ftphandle* nControl,
                  ftphandle** nData);
    int DataOpenAllowed(ftphandle* nControl, transfermode mode, int dir);
    int SendRest(ftphandle* nControl);
    int FtpOpenPasv(ftphandle* nControl, ftphandle** nData, transfermode mode, int dir,
                    const char* cmd);
    int FtpOpenPort(ftphandle* nControl, ftphandle** nData, transfermode mode, int dir,
                    const char* cmd);
    int FtpAcceptConnection(ftphandle* nData, ftphandle* nControl);
    int CorrectPasvResponse(unsigned char* addr);
    void sprint_rest(char* buf, uint64_t offset);
    ftphandle* NewDataHandle(ftphandle* nControl, int sock, int dir, transfermode mode);
    int StartDataTls(ftphandle* nData, ftphandle* nControl);
    int RawSend(ftphandle* h, const char* buf, int len);
    int RawRecv(ftphandle* h, char* buf, int len);
    int CountXfer(ftphandle* nData, int i);
    int FtpRead(void* buf, int max, ftphandle* nData);
    int FtpWrite(const void* buf, int len, ftphandle* nData);
    int FtpClose(ftphandle* nData);
    int SendChunk(ftphandle* nData, ftphandle* nControl, const char* buf, size_t len);
    int FtpXfer(const char* localfile, const char* path, ftphandle* nControl, accesstype type,
                transfermode mode);
};
