#include "devserver/Secrets.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>
#include <vector>

namespace corvena::devserver {

namespace {
// Each hash fills 64 MiB: two at a time keep a burst of sign-ins from
// taking the machine's memory (the others wait their turn).
std::counting_semaphore<2>& HashSlots() {
    static std::counting_semaphore<2> slots(2);
    return slots;
}

struct HashSlot {
    HashSlot() { HashSlots().acquire(); }
    ~HashSlot() { HashSlots().release(); }
};
} // namespace

void InitSecrets() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string HashPassword(std::string_view aPassword) {
    InitSecrets();
    char out[crypto_pwhash_STRBYTES];
    HashSlot slot;
    if (crypto_pwhash_str(out, aPassword.data(), aPassword.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool VerifyPassword(const std::string& aHash, std::string_view aPassword) {
    InitSecrets();
    HashSlot slot;
    return crypto_pwhash_str_verify(aHash.c_str(), aPassword.data(), aPassword.size()) == 0;
}

void BurnPasswordCheck(std::string_view aPassword) {
    // One hash made per process, so the check costs the same as a real one.
    static const std::string kDummy = HashPassword("corvena-no-such-account");
    (void)VerifyPassword(kDummy, aPassword);
}

std::string RandomHex(std::size_t aBytes) {
    InitSecrets();
    std::vector<unsigned char> raw(aBytes);
    randombytes_buf(raw.data(), raw.size());
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(aBytes * 2);
    for (unsigned char b : raw) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

} // namespace corvena::devserver
