/*
 * Turns the key header of a writing request into a WriteKey that also carries a hash of the
 * request. keyOf checks the header first and hashes only when a usable key is present. fingerprint
 * feeds the parts through Sha256 in a fixed order, and changing that order or the length prefixes
 * changes the fingerprints.
 */
#include "server/http/IdempotencyHeader.h"

#include "server/engine/ApiError.h"

#include <algorithm>
#include <cstdint>
#include <sodium.h>
#include <string_view>

namespace quillora::server {

namespace {

class Sha256
{
public:
    Sha256() { crypto_hash_sha256_init(&state_); }

    // The length goes in first as eight bytes, lowest first, whatever the machine's byte order.
    // "ab" then "c" (lengths 2, 1) so hashes unlike "a" then "bc" (1, 2).
    void addPart(std::string_view part)
    {
        const std::uint64_t length = part.size();
        unsigned char prefix[8];
        for (int i = 0; i < 8; ++i) {
            prefix[i] = static_cast<unsigned char>(length >> (8 * i));
        }
        crypto_hash_sha256_update(&state_, prefix, sizeof prefix);
        crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(part.data()),
                                  part.size());
    }

    // Finishes the hash, so call it once, after the last addPart. The 32 bytes make 64 digits, and
    // the text needs one more place for the terminating null.
    std::string hex()
    {
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&state_, digest);
        char text[2 * crypto_hash_sha256_BYTES + 1];
        sodium_bin2hex(text, sizeof text, digest, sizeof digest);
        return text;
    }

private:
    crypto_hash_sha256_state state_;
};

// A byte from 0x80 up fails whether char is signed or not.
bool isPrintableAscii(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

} // namespace

std::optional<WriteKey> IdempotencyHeader::keyOf(const ApiRequest& request, std::string scope)
{
    if (!request.idempotencyKey) {
        return std::nullopt;
    }
    const std::string& key = *request.idempotencyKey;
    if (key.empty() || key.size() > maxKeyLength ||
        !std::all_of(key.begin(), key.end(), isPrintableAscii)) {
        throw ApiError::badRequest("Idempotency-Key must be 1 to " + std::to_string(maxKeyLength) +
                                   " printable ASCII characters");
    }
    return WriteKey{std::move(scope), key, fingerprint(request)};
}

std::string IdempotencyHeader::fingerprint(const ApiRequest& request)
{
    Sha256 hash;
    hash.addPart(request.method);
    hash.addPart(request.path);
    // The decoded parameters in their order by name: the same query however it was spelt.
    hash.addPart(std::to_string(request.query.size()));
    // The count before the pairs marks where the query ends and the body begins.
    for (const auto& [name, value] : request.query) {
        hash.addPart(name);
        hash.addPart(value);
    }
    hash.addPart(request.body);
    return hash.hex();
}

} // namespace quillora::server
