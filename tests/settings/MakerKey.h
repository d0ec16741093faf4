// A throw-away signing key standing in for the maker's: its public half is
// written as the PEM file of the setting [update] public_key, and it signs
// installers as their detached "<installer>.sig" files (SHA-256).  Beside it,
// the installer names the maker's version file offers.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdio.h>

#include <string>

#include "win32.h"

struct MakerKey {
  MakerKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }
  ~MakerKey() { EVP_PKEY_free(key); }
  MakerKey(const MakerKey&) = delete;
  MakerKey& operator=(const MakerKey&) = delete;
  bool WritePublic(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = PEM_write_PUBKEY(f, key) == 1;
    fclose(f);
    return ok;
  }
  // The raw signature bytes; empty on failure.
  std::string Sign(const std::string& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    std::string sig;
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, in, data.size()) == 1) {
      sig.resize(len);
      if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, in, data.size()) == 1)
        sig.resize(len);
      else
        sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  EVP_PKEY* key = nullptr;
};

// The installer name of the running version with its last number raised by `delta`.
inline std::string NewerInstaller(int delta) {
  unsigned v[4] = {0, 0, 0, 0};
  sscanf(vt::GetVersionText(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
  return "VOSTREL-V" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3] + delta) + ".msi";
}
