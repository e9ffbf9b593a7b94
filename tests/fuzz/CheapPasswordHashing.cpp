// Argon2id at the store's interactive cost takes about 100 ms and 64 MiB per hash: inputs
// that reach sign-up or log-in would take nearly all of a fuzzing run. The fuzzer's program
// replaces libsodium's hashing call with the same Argon2id at its minimum cost. Verifying
// reads the cost from the hash, so it gets cheap too; the store's code paths are unchanged.
#include <sodium.h>

extern "C" int crypto_pwhash_str_alg(char out[crypto_pwhash_STRBYTES], const char* const passwd,
                                     unsigned long long passwdlen, unsigned long long, std::size_t,
                                     int)
{
    return crypto_pwhash_argon2id_str(out, passwd, passwdlen, crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                      crypto_pwhash_argon2id_MEMLIMIT_MIN);
}
