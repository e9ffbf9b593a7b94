// Argon2id at the store's interactive cost takes about 100 ms and 64 MiB per hash: inputs
// that reach sign-up or log-in would take nearly all of a fuzzing run. The fuzzer's program
// replaces libsodium's hashing calls with the same Argon2id at its minimum cost. Verifying
// reads the cost from the hash, so it gets cheap too; the store's code paths are unchanged.
#include <sodium.h>

namespace {

int cheapHash(char* out, const char* password, unsigned long long length)
{
    return crypto_pwhash_argon2id_str(out, password, length, crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                      crypto_pwhash_argon2id_MEMLIMIT_MIN);
}

} // namespace

extern "C" int crypto_pwhash_str_alg(char out[crypto_pwhash_STRBYTES], const char* const passwd,
                                     unsigned long long passwdlen, unsigned long long, std::size_t,
                                     int)
{
    return cheapHash(out, passwd, passwdlen);
}

extern "C" int crypto_pwhash_str(char out[crypto_pwhash_STRBYTES], const char* const passwd,
                                 unsigned long long passwdlen, unsigned long long, std::size_t)
{
    return cheapHash(out, passwd, passwdlen);
}
