#pragma once
#include <string>
#include <string_view>

namespace corvena::devserver {

// libsodium must be initialised once before any of these; safe to repeat.
void InitSecrets();

// Salted Argon2id hash in libsodium's self-describing text form.
std::string HashPassword(std::string_view aPassword);
bool VerifyPassword(const std::string& aHash, std::string_view aPassword);
// Spends the same time as a real check, so an unknown login cannot be told
// apart from a wrong password by the reply's delay.
void BurnPasswordCheck(std::string_view aPassword);

// Random identifiers as upper-case hexadecimal text: GUIDs of clinics,
// staff, recorders and patients (16 bytes), session PIDs (16 bytes).
std::string RandomHex(std::size_t aBytes);

} // namespace corvena::devserver
