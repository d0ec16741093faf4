// zunet LAN set-up servers: short-lived servers on their own threads that
// receive one message from a box or from the phone app.
//
// - The TLS server (zunet_start_ssl_server): scan login (56789) and the
//   set-up of a new box (10001).  Its key pair is made per installation in
//   the configuration folder (zuskt_prepare_server_keys).  The text it
//   received is the set-up reply (LanReplyBuffer); the set-up windows are
//   told with WM_USER+2 while it is there, wParam the run it belongs to
//   (zunet_server_run just after the start).  Starting a server stops the
//   run before it, whose end then is neither stored nor reported.
// - The plain TCP server of the LAN discovery (zunet_start_config_server,
//   always 10001 for 8 seconds): the box's base64 answer, decoded; it goes
//   with the address it came from to the discovery's counting only, never
//   into the set-up reply.
//
// Port 10001 has one owner at a time: a TLS set-up server on 10001 takes it
// (a running discovery server gives it up within 200 ms) and no discovery
// server starts while a set-up server wants it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// LanReplyBuffer state: -1 reset, 0 a TLS server was started, 1 a server ended.
int zunet_start_ssl_server(int port, int seconds);
// 0, or -1 when the thread cannot be made or a set-up server owns 10001.
int zunet_start_config_server(int port, int seconds);
// The newest TLS server run (the one just started); a dialog keeps it and
// takes only WM_USER+2 whose wParam is its run.
int zunet_server_run();
// Stops the TLS server of that run if it is still the newest (a dialog
// closed before its answer came): it reports nothing, and its port is free.
void zunet_stop_ssl_server(int run);
bool zunet_server_started();
int zunet_server_state();
// A copy of the set-up reply text (at most 255 characters).
std::string zunet_get_server_reply();
// The dotted address of the TLS client that delivered it ("" when none).
std::string zunet_get_server_peer();
void zunet_reset_server_state();

// The plain TCP server: listens on port (any address), waits at most seconds
// for each activity, takes the first message of any client, decodes it from
// base64 into out (cap bytes) and the client's dotted address into peer
// (peerCap bytes).  0 message received, 1 time-out, 2 gave the port up to a
// set-up server, negative on errors (-1 socket, -2 reuse, -3 bind, -4 listen,
// -5 select, -7 receive, -8 accept, -10 too many clients).
int zucfgzova_tcp_server(int port, int seconds, char* out, size_t cap, char* peer, size_t peerCap);
// Sends text (without NUL) as one UDP broadcast to 255.255.255.255:port from
// localAddress.  0 or -1.
int zucfgzova_broadcast_from(int port, const char* text, const char* localAddress);
