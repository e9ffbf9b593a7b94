/*
 * Wraps libsodium for random ids, session tokens and password hashes. Passwords are hashed and
 * verified while holding a HashingSlot, taken from one semaphore that the whole process shares, so
 * further calls block until a slot is free.
 */
#include "server/engine/Secrets.h"

#include <semaphore>
#include <sodium.h>
#include <stdexcept>

namespace quillora::server {

namespace {

void ensureSodium()
{
    // Initialised once, even when threads arrive together. A failure is remembered, so later calls
    // throw as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::counting_semaphore<Secrets::concurrentHashes>& hashingSlots()
{
    static std::counting_semaphore<Secrets::concurrentHashes> slots(Secrets::concurrentHashes);
    return slots;
}

// Holds a slot for its lifetime and gives it back when an exception leaves the scope. A copy would
// release the same slot twice, so copying is deleted.
class HashingSlot
{
public:
    HashingSlot() { hashingSlots().acquire(); }
    ~HashingSlot() { hashingSlots().release(); }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;
};

std::string toHex(const unsigned char* bytes, std::size_t size)
{
    // sodium_bin2hex also writes a terminating zero: 32 bytes need room for 65 characters, and
    // pop_back leaves 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

} // namespace

std::string Secrets::randomId(std::size_t length)
{
    ensureSodium();
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id(length, '\0');
    for (char& c : id) {
        // The subtraction leaves out the literal's terminating zero, giving 62 characters.
        // randombytes_uniform picks among them without the bias of a plain remainder.
        c = alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    }
    return id;
}

std::string Secrets::newSessionToken()
{
    ensureSodium();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return toHex(bytes, sizeof bytes);
}

std::string Secrets::tokenHash(const std::string& token)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return toHex(digest, sizeof digest);
}

std::string Secrets::hashPassword(const std::string& password)
{
    ensureSodium();
    HashingSlot slot;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    // The string carries its own salt and limits, so verifyPassword needs nothing else stored.
    return hash;
}

bool Secrets::verifyPassword(const std::string& hash, const std::string& password)
{
    ensureSodium();
    HashingSlot slot;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void Secrets::verifyNothing(const std::string& password)
{
    // Made on the first call and kept. hashPassword frees its slot before verifyPassword takes
    // one, so a call never holds two.
    static const std::string decoy = hashPassword("not a password of anyone");
    verifyPassword(decoy, password);
}

bool Secrets::equalInConstantTime(const std::string& a, const std::string& b)
{
    // sodium_memcmp reads the same number of bytes from both, so the sizes must match first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quillora::server
