// zunet start-up of the tunnel library and zuapp, the program's connection
// to the library's local message server.
//
// zunet_start runs once per process (UI thread, at start-up) and returns at
// once: a thread of its own loads the tunnel library (the module
// lib/libzutunnel.so beside the executable's folder, unless the binary links
// the library itself), starts the tunnel thread (zup2pEntry) and connects.
// The connection waits until the library's message server listens
// (zup2p_wait_ready) and retries the connect a bounded number of times.
// Texts written in the meantime wait and go out in their order right after
// the registration; when the start fails they are reported unwritten.  Its reader runs on the library's own main
// context (the tunnel thread); texts are split at each NUL (zusplit), so one
// read may carry several messages or part of one, and each whole message
// goes to zup2p_if_on_receive.  Writes come from any thread and are
// serialised: one text and its NUL are written completely before the next.
#pragma once

#include <string>

// 0 (also when already started), or -1 when the thread cannot be made.
int zunet_start();
// Before zunet_start: the library is loaded only after zunet_release_load
// (the program releases it once its first window is painted, so that the
// load does not slow the window's start).  Writes queue meanwhile.
void zunet_hold_load();
void zunet_release_load();
// Names a folder the library may receive files into (zup2p_allow_receive_folder),
// from any thread; named before the library is loaded, it is handed on at
// load, before the library's loop starts.  0, or -1 when folder is empty or
// longer than 255 bytes.
int zunet_allow_receive_folder(const char* folder);
// The chosen message port ("5555" once chosen).
std::string zunet_message_port();

// Connects to address:port (a loopback address), naming the socket's local
// port to the running library before the connect (zup2p_admit_app_port:
// the message server serves no other connection), and registers with
// "zup2p_cmd_xxx".  Waits at most waitMs for
// the server in all (ready wait plus connect retries).  0 or -1.
int zuapp_connect(const char* address, const char* port, int waitMs = 10000);
// Writes the text and its NUL; "---> zuapp: write error" when not written.
// 0 or -1.
int zuapp_write(const char* text);
// Closes the connection (tests).
void zuapp_close();

// Test seam: with a writer installed, zuapp_write hands texts to it instead.
using ZuAppWriter = void (*)(const char* text);
void zuapp_set_writer(ZuAppWriter writer);
