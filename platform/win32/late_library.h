// A system library opened by name the first time one of its functions is
// needed, instead of at process start (libvlc for the player, libsecret for
// remembered passwords, GIO for the default-application launch): what the
// program never uses is never loaded, and what it uses late does not slow
// its start.  Any thread; the library stays loaded for the rest of the run.
#pragma once

#include <string>
#include <utility>

namespace vt {

class LateLibrary {
 public:
  // soname: the library's run-time name ("libvlc.so.5") or its full path.
  explicit LateLibrary(std::string soname) : soname_(std::move(soname)) {}
  LateLibrary(const LateLibrary&) = delete;
  LateLibrary& operator=(const LateLibrary&) = delete;

  // The named function, loading the library first; null (and one line on
  // stderr the first time) when the library or the name is missing.
  void* Symbol(const char* name);
  // The function as its own type: Function(decltype(&::libvlc_new){}, "libvlc_new")
  // (the declaration names the type only: no reference to the symbol).
  template <typename F>
  F* Function(F* /*declared*/, const char* name) {
    return reinterpret_cast<F*>(Symbol(name));
  }
  bool Available();

 private:
  void* Handle();

  const std::string soname_;
  void* handle_ = nullptr;
  bool tried_ = false;
};

}  // namespace vt
