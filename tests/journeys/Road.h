// The road from the program to the emulated box (tests/box) that a journey
// travels: the LAN road (the box on a veth link, found by the discovery,
// FTPS and the TLS command channel) or the tunnel road (the box reachable
// only through the signalling server and the TURN relay).  Each journey
// binary links one road; the journeys themselves are the same code.
#pragma once

#include <string>

namespace journey {

// The accounts of the journeys' box: e-mail ids with strong passwords, as
// the login window takes them.  Each has files only they own.
struct Account {
  const char* user;
  const char* password;
  const char* ownFile;    // a file name below MyFiles/Doc only this user has
};
inline constexpr Account kErin{"erin@example.com", "Secret123", "erin-notes.txt"};
inline constexpr Account kFinn{"finn@example.com", "Secret456", "finn-notes.txt"};

// The box's identity as its configuration names it.
inline constexpr const char* kMac = "A1B2C3D4E5F6";
inline constexpr const char* kRoom = "ZV000001";
inline constexpr const char* kFirmware = "ZV-2.4.6";

class Road {
 public:
  virtual ~Road() = default;
  // Starts the box and its network in `dir` (box config `configPath`) and
  // puts this process where the program runs; before any thread starts.
  // Returns the user settings.ini text that points the program at the box,
  // or "" with *error set.
  virtual std::string Start(const std::string& dir, const std::string& configPath, std::string* error) = 0;
  virtual void Stop() = 0;
  // The box's folder (boxctl --dir).
  virtual std::string BoxDir() const = 0;
  virtual bool Lan() const = 0;
  // The address the program reaches the servers beside the box at (the
  // maker's update server, served from <BoxDir()>/updates).
  virtual std::string ServerAddress() const = 0;
};

// The road of this binary.
Road& TheRoad();

}  // namespace journey
