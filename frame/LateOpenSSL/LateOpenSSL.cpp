// The resolver behind LateOpenSSL.S: loads libssl (and libcrypto with it)
// once and finds the function a slot stands for.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

#define LATE_OPENSSL(name) #name,
const char* const kNames[] = {
#include "LateOpenSSL.def"
};
#undef LATE_OPENSSL

void* Library() {
  static void* handle = [] {
    void* h = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = dlerror();
      fprintf(stderr, "Vostrel: OpenSSL cannot be loaded: %s\n", e ? e : "libssl.so.3");
      abort();  // every TLS connection depends on it; there is no way on
    }
    return h;
  }();
  return handle;
}

}  // namespace

extern "C" void* late_openssl_slots[];

// Called by an entry's resolver on the first call through it.
extern "C" void* late_openssl_resolve(int index) {
  if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0])) abort();
  void* f = dlsym(Library(), kNames[index]);
  if (!f) {
    fprintf(stderr, "Vostrel: OpenSSL has no %s\n", kNames[index]);
    abort();
  }
  __atomic_store_n(&late_openssl_slots[index], f, __ATOMIC_RELEASE);
  return f;
}
