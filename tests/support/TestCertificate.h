#pragma once

#include <filesystem>

// A self-signed certificate for 127.0.0.1 and localhost with its key, made at run time
// with the openssl program (installed by scripts/setup), so that no key lives in the
// repository. Both are PEM files in the folder given, which must exist.
class TestCertificate
{
public:
    explicit TestCertificate(const std::filesystem::path& folder);

    std::filesystem::path certificate;
    std::filesystem::path key;
};
