#pragma once
// Secrets: Argon2id password hashes, session tickets (256 random bits, kept only as hashes), ids,
// and the proofs of the platform sign-in (the desktop sandbox signs them with a shared key).
#include <cstdint>
#include <string>
#include <string_view>

namespace zv::backend {

bool InitCrypto();

struct PasswordCost {
  unsigned long long opsLimit;
  size_t memLimit;
  static PasswordCost Interactive();
  static PasswordCost Minimum();  // tests only: the cheapest Argon2id libsodium allows
};

std::string HashPassword(std::string_view password, const PasswordCost& cost);
bool VerifyPassword(const std::string& hash, std::string_view password);

// 64 hex characters of fresh randomness.
std::string NewTicket();
// Hash under which a ticket or token is stored (BLAKE2b-256, hex).
std::string TicketHash(std::string_view ticket);
// 16 upper-case hex characters.
std::string NewPlayerId();
std::string NewInstanceId();

// A platform proof "sandbox.<kind>.<account>.<hex mac>", the mac an HMAC-SHA256 of "<kind>:<account>"
// under the shared key. The sandbox sign-in service makes them; the backend checks them.
std::string MakePlatformProof(std::string_view kind, std::string_view account, std::string_view key);
// The account a proof vouches for, or empty when it does not check out.
std::string VerifyPlatformProof(std::string_view proof, std::string_view kind, std::string_view key);

}  // namespace zv::backend

namespace zv::backend {

// Ed25519 (libsodium): the platform store and the ad network sign what they vouch for with their
// secret key; the backend holds only the public key, so neither the game nor this server can
// forge a receipt or a reward. Keys and signatures travel as lower-case hex.
struct SigningKeys {
  std::string publicKey;  // 64 hex characters
  std::string secretKey;  // 128 hex characters
};
SigningKeys NewSigningKeys();
std::string SignDetached(std::string_view message, std::string_view secretKeyHex);  // empty on a bad key
bool VerifyDetached(std::string_view message, std::string_view signatureHex, std::string_view publicKeyHex);
// The public half of a secret key, or empty when it is not one.
std::string PublicKeyOf(std::string_view secretKeyHex);

}  // namespace zv::backend
