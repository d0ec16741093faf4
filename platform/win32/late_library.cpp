/*
 * Loads a shared library on first use and finds functions in it. Symbol and Available both go
 * through Handle, which tries dlopen once per object and keeps the result, a failure included.
 */
#include "late_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace vt {

namespace {
// Shared by all LateLibrary objects, so loads run one at a time.
std::mutex g_lock;
}

void* LateLibrary::Handle() {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!tried_) {
    tried_ = true;
    // An empty name would give the program itself.
    handle_ = soname_.empty() ? nullptr : dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = dlerror();
      fprintf(stderr, "late library %s: %s\n", soname_.c_str(), e ? e : "cannot be loaded");
    }
  }
  return handle_;
}

void* LateLibrary::Symbol(const char* name) {
  void* h = Handle();
  if (!h) return nullptr;
  void* f = dlsym(h, name);
  if (!f) fprintf(stderr, "late library %s: no %s\n", soname_.c_str(), name);
  return f;
}

bool LateLibrary::Available() { return Handle() != nullptr; }

}  // namespace vt
