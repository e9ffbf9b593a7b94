/*
 * Builds an openssl command line from the folder's two PEM paths and runs it in a blocking shell
 * call, throwing when that fails or leaves no certificate.
 */
#include "TestCertificate.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TestCertificate::TestCertificate(const std::filesystem::path& folder)
    : certificate(folder / "certificate.pem"), key(folder / "key.pem")
{
    // The paths stand in single quotes so that the shell keeps a folder name with spaces as one
    // argument.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
        " -keyout '" +
        key.string() + "' -out '" + certificate.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(certificate)) {
        throw std::runtime_error("openssl could not make a test certificate in " + folder.string());
    }
}
