#include "services/backend/core/Security.h"

#include <sodium.h>

#include <vector>

namespace zv::backend {

namespace {
std::string Hex(const unsigned char* data, size_t n, bool upper = false) {
  static const char* lo = "0123456789abcdef";
  static const char* hi = "0123456789ABCDEF";
  const char* digits = upper ? hi : lo;
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string Mac(std::string_view kind, std::string_view account, std::string_view key) {
  unsigned char k[crypto_auth_hmacsha256_KEYBYTES];
  crypto_generichash(k, sizeof k, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
  std::string msg = std::string(kind) + ":" + std::string(account);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), k);
  return Hex(mac, sizeof mac);
}
}  // namespace

bool InitCrypto() { return sodium_init() >= 0; }

PasswordCost PasswordCost::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
PasswordCost PasswordCost::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::string HashPassword(std::string_view password, const PasswordCost& cost) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string NewTicket() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return Hex(b, sizeof b);
}

std::string TicketHash(std::string_view ticket) {
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(ticket.data()), ticket.size(), nullptr, 0);
  return Hex(h, sizeof h);
}

std::string NewPlayerId() {
  unsigned char b[8];
  randombytes_buf(b, sizeof b);
  return Hex(b, sizeof b, true);
}

std::string NewInstanceId() { return NewPlayerId(); }

std::string MakePlatformProof(std::string_view kind, std::string_view account, std::string_view key) {
  return "sandbox." + std::string(kind) + "." + std::string(account) + "." + Mac(kind, account, key);
}

std::string VerifyPlatformProof(std::string_view proof, std::string_view kind, std::string_view key) {
  if (key.empty()) return {};
  std::string prefix = "sandbox." + std::string(kind) + ".";
  if (proof.substr(0, prefix.size()) != prefix) return {};
  std::string_view rest = proof.substr(prefix.size());
  auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view account = rest.substr(0, dot);
  std::string expected = Mac(kind, account, key);
  std::string_view given = rest.substr(dot + 1);
  if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), expected.size()) != 0) return {};
  return std::string(account);
}

}  // namespace zv::backend

namespace zv::backend {

static bool FromHex(std::string_view hex, unsigned char* out, size_t n) {
  size_t written = 0;
  return hex.size() == 2 * n &&
         sodium_hex2bin(out, n, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 && written == n;
}

SigningKeys NewSigningKeys() {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  SigningKeys keys{Hex(pk, sizeof pk), Hex(sk, sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return keys;
}

std::string SignDetached(std::string_view message, std::string_view secretKeyHex) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
  if (!FromHex(secretKeyHex, sk, sizeof sk)) return {};
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return Hex(sig, sizeof sig);
}

bool VerifyDetached(std::string_view message, std::string_view signatureHex, std::string_view publicKeyHex) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sig[crypto_sign_BYTES];
  if (!FromHex(publicKeyHex, pk, sizeof pk) || !FromHex(signatureHex, sig, sizeof sig)) return false;
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(), pk) == 0;
}

std::string PublicKeyOf(std::string_view secretKeyHex) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES], pk[crypto_sign_PUBLICKEYBYTES];
  if (!FromHex(secretKeyHex, sk, sizeof sk)) return {};
  crypto_sign_ed25519_sk_to_pk(pk, sk);
  sodium_memzero(sk, sizeof sk);
  return Hex(pk, sizeof pk);
}

}  // namespace zv::backend
