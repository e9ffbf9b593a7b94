/*
 * Runs the server of the common fixture over HTTPS with a certificate generated for each test, and
 * checks ordinary calls, the limits on bodies and connections, and clients that misbehave during
 * the handshake. Setting up only writes the certificate paths into the configuration; a test may
 * change more of it and then calls startTls, which restarts the server with the result. HTTPS
 * clients are given the certificate file they are to trust, while RawConnection sends plain bytes
 * over TCP. The tests of bad settings build a second server from the altered configuration and
 * examine the exception that its start throws.
 */
#include "HttpsTestClient.h"
#include "ServerFixture.h"
#include "tests/support/TestCertificate.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {

// The same server, serving HTTPS with a certificate made for the test.
class TlsTest : public ServerFixture
{
protected:
    // The base goes first, since folder and config() are used right after it. The server is not
    // restarted here, which leaves each test free to change the configuration further.
    void SetUp() override
    {
        ServerFixture::SetUp();
        std::filesystem::create_directories(folder / "tls");
        certificate = std::make_unique<TestCertificate>(folder / "tls");
        config().tlsCertificate = certificate->certificate;
        config().tlsKey = certificate->key;
    }

    // Call this after the last change to config() and before connecting; the tests read
    // server->port() only afterwards.
    void startTls()
    {
        restartServer();
        client.reset(); // the fixture's plain client would hold a connection
    }

    HttpTestClient::Response health(HttpsTestClient& https)
    {
        return https.request("GET", "/health");
    }

    // Without a token the session header is left out altogether, as for a sign-up.
    std::map<std::string, std::string> appHeaders(const std::string& token = {}) const
    {
        std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                                   {"X-Quillora-Client-Key", clientKey}};
        if (!token.empty()) {
            headers["X-Quillora-Session-Token"] = token;
        }
        return headers;
    }

    std::unique_ptr<TestCertificate> certificate;
};

// A raw TCP connection to the server, for clients that do not speak TLS properly.
class RawConnection
{
public:
    explicit RawConnection(std::uint16_t port) : socket(io)
    {
        socket.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    }
    void send(const std::string& bytes) { net::write(socket, net::buffer(bytes)); }
    // True when the server closes the connection within `limit`, having sent nothing
    // that reads as HTTP.
    bool closedWithin(std::chrono::milliseconds limit, std::string* received)
    {
        // A blocking read would wait forever on a server that stays silent, and the limit would
        // never be looked at.
        socket.non_blocking(true);
        const auto end = std::chrono::steady_clock::now() + limit;
        char bytes[4096];
        while (std::chrono::steady_clock::now() < end) {
            boost::system::error_code error;
            const std::size_t n = socket.read_some(net::buffer(bytes), error);
            // Nothing has arrived yet, which is not a closing: wait a little and look again.
            if (error == net::error::would_block) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            // Appended before the error is examined, and across several reads, so the caller gets
            // what the server sent before it closed.
            received->append(bytes, n);
            if (error) {
                return true; // end of stream or reset: the server let go
            }
        }
        return false;
    }

private:
    // Declared before the socket, which needs it on construction and must be destroyed first.
    net::io_context io;
    net::ip::tcp::socket socket;
};

TEST_F(TlsTest, CallsOverHttpsSignUpAndUseTheSessionOnOneConnection)
{
    startTls();
    HttpsTestClient https(server->port(), certificate->certificate);
    const auto signUp = https.request(
        "POST", "/v1/users", R"({"username":"ada@example.com","password":"secret1","data":{}})",
        appHeaders());
    // Asserted, because the token can be read only from a successful answer.
    ASSERT_EQ(signUp.status, 201u) << signUp.body;
    const auto token = nlohmann::json::parse(signUp.body)["sessionToken"].get<std::string>();

    const auto me = https.request("GET", "/v1/users/me", {}, appHeaders(token));
    EXPECT_EQ(me.status, 200u) << me.body;
    EXPECT_EQ(nlohmann::json::parse(me.body)["user"]["data"]["username"], "ada@example.com");
}

TEST_F(TlsTest, TheBodyLimitHoldsOverHttps)
{
    startTls();
    HttpsTestClient https(server->port(), certificate->certificate);
    // The filler alone is as long as the limit, and the JSON around it adds 11 bytes, so the body
    // is just over.
    const std::string large = R"({"data":")" + std::string(config().maxBodyBytes, 'x') + "\"}";
    const auto answer = https.request("POST", "/v1/records/Task", large, appHeaders());
    EXPECT_EQ(answer.status, 413u) << answer.body;
}

TEST_F(TlsTest, PlainHttpToTheTlsPortGetsNoAnswerAndTheServerGoesOn)
{
    startTls();
    RawConnection plain(server->port());
    plain.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string received;
    EXPECT_TRUE(plain.closedWithin(5s, &received));
    // The server may send bytes before closing, such as a TLS alert, but no HTTP response in clear
    // text.
    EXPECT_EQ(received.find("HTTP/1.1"), std::string::npos) << "a clear-text answer: " << received;

    HttpsTestClient https(server->port(), certificate->certificate);
    EXPECT_EQ(health(https).status, 200u);
}

// One HTTP thread and room for one connection: a client that stalls in the handshake
// holds its slot only until the handshake's deadline, and never the thread.
TEST_F(TlsTest, AStalledHandshakeEndsAtItsDeadlineAndHoldsNoThread)
{
    // With a single thread, a handshake that blocked it would keep the second client from being
    // served at all.
    config().threads = 1;
    config().maxConnections = 2;
    // Well below the 5 seconds that closedWithin allows, so the deadline is reached within the
    // wait.
    config().transferTimeout = 1s;
    startTls();
    RawConnection stalled(server->port());
    stalled.send(std::string("\x16\x03\x01", 3)); // the start of a ClientHello, then nothing

    // Served meanwhile, on the one thread.
    HttpsTestClient https(server->port(), certificate->certificate);
    EXPECT_EQ(health(https).status, 200u);

    std::string received;
    EXPECT_TRUE(stalled.closedWithin(5s, &received));
    EXPECT_EQ(health(https).status, 200u);
}

TEST_F(TlsTest, TheConnectionCapHoldsOverHttps)
{
    config().maxConnections = 1;
    startTls();
    // The fixture's plain client has closed, but a busy server may not have seen it yet:
    // its slot comes back then.
    std::unique_ptr<HttpsTestClient> first;
    unsigned status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Only a 503 is tried again. Another status ends the loop at once, and the assertion below
    // judges it.
    do {
        first = std::make_unique<HttpsTestClient>(server->port(), certificate->certificate);
        status = health(*first).status;
    } while (status == 503u && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(status, 200u);
    // `first` is still alive and holds the only slot. The refusal is a proper HTTP answer inside
    // TLS, so the handshake of this client succeeds before it is turned away.
    HttpsTestClient second(server->port(), certificate->certificate);
    const auto refused = health(second);
    EXPECT_EQ(refused.status, 503u) << refused.body;
    EXPECT_FALSE(refused.keepAlive);
}

TEST_F(TlsTest, AClientThatDoesNotTrustTheCertificateCannotConnect)
{
    startTls();
    std::filesystem::create_directories(folder / "other");
    const TestCertificate other(folder / "other");
    // The client trusts an unrelated certificate, so the handshake fails in its constructor. The
    // check after it shows that the server still serves others.
    EXPECT_THROW(HttpsTestClient(server->port(), other.certificate), boost::system::system_error);
    HttpsTestClient https(server->port(), certificate->certificate);
    EXPECT_EQ(health(https).status, 200u);
}

// One way to misconfigure TLS. The flags say how to depart from the valid settings made in SetUp,
// and `message` is a part of the error text that must appear.
struct BadTlsSettings
{
    const char* name;
    bool withCertificate;
    bool withKey;
    bool keyOfAnotherCertificate;
    bool missingFile;
    const char* message;
};

class BadTlsSettingsTest : public TlsTest, public ::testing::WithParamInterface<BadTlsSettings>
{
};

TEST_P(BadTlsSettingsTest, TheServerDoesNotStartAndSaysWhy)
{
    const auto& settings = GetParam();
    std::filesystem::create_directories(folder / "other");
    const TestCertificate other(folder / "other");
    if (!settings.withCertificate) {
        config().tlsCertificate.clear();
    }
    if (!settings.withKey) {
        config().tlsKey.clear();
    }
    if (settings.keyOfAnotherCertificate) {
        config().tlsKey = other.key;
    }
    if (settings.missingFile) {
        config().tlsCertificate = folder / "no-such-certificate.pem";
    }
    // The fixture's server runs on the same configuration, so it is stopped before another is
    // started from it.
    server->stop();
    quillora::server::Server refused(config(), clock);
    try {
        // The bad settings must be reported here: the constructor stands outside the try, so an
        // exception from it would fail the test.
        refused.start();
        ADD_FAILURE() << "the server started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(settings.message), std::string::npos)
            << error.what();
    }
}

// When one of the pair is missing, the message must name the absent option: a certificate without
// a key is answered with "tls-key".
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTlsSettingsTest,
    ::testing::Values(
        BadTlsSettings{"CertificateWithoutKey", true, false, false, false, "tls-key"},
        BadTlsSettings{"KeyWithoutCertificate", false, true, false, false, "tls-cert"},
        BadTlsSettings{"KeyOfAnotherCertificate", true, true, true, false, "TLS key"},
        BadTlsSettings{"MissingCertificateFile", true, true, false, true, "no-such-certificate"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
