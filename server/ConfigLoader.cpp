/*
 * Builds the server's configuration in layers: defaults, then config files, then environment
 * variables, then the command line. Each layer hands its names and values to the same apply, which
 * parses and stores them, so a later layer overwrites an earlier one; only the trusted proxies add
 * up. The small parsers above load turn text into numbers, durations, limits and addresses.
 * Whatever they cannot read is thrown as std::invalid_argument, which ends the load without a
 * result.
 */
#include "server/ConfigLoader.h"

#include "server/http/TrustedProxies.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace quillora::server {

namespace {

// The carriage return is in the set so that files with Windows line ends read the same: " db =
// x\r" becomes "db = x". Text of nothing but blanks gives an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Accepts plain decimal digits up to and including max. from_chars skips no blanks and takes no
// sign for an unsigned type, so "", " 5", "+5" and "-1" are all refused, as is a value too large
// for 64 bits.
std::uint64_t number(const std::string& name, const std::string& value, std::uint64_t max)
{
    std::uint64_t result = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    // The end position matters as much as the error code: "12x" parses as 12 without an error but
    // stops before the x.
    if (error != std::errc() || end != value.data() + value.size() || result > max) {
        throw std::invalid_argument(name + ": \"" + value + "\" is not a valid number");
    }
    return result;
}

// "30d", "12h", "15m" or "90s"; never 0, which would end every session or refill nothing.
std::chrono::seconds duration(const std::string& name, const std::string& value)
{
    static const std::pair<char, std::int64_t> units[] = {
        {'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
    if (!value.empty()) {
        // For "15m" only the m entry matches; number reads "15" and the result is 15 * 60 = 900
        // seconds. The other units give a count of 0 and are passed over. "0m" also counts 0, so
        // it falls through to the throw below, while "xm" is refused by number itself. The cap of
        // 100,000 units keeps the product far inside 64 bits.
        for (const auto& [unit, seconds] : units) {
            const auto count =
                value.back() == unit ? number(name, value.substr(0, value.size() - 1), 100'000) : 0;
            if (count > 0) {
                return std::chrono::seconds(static_cast<std::int64_t>(count) * seconds);
            }
        }
    }
    throw std::invalid_argument(name + ": \"" + value +
                                "\" is not a duration such as 90s, 15m, 12h or 30d");
}

// "COUNT/DURATION", such as "10/1h"; a count of 0 turns the limit off.
RateLimit rateLimit(const std::string& name, const std::string& value)
{
    const auto slash = value.find('/');
    if (slash == std::string::npos) {
        throw std::invalid_argument(name + ": expected COUNT/DURATION such as 10/1h, got \"" +
                                    value + "\"");
    }
    // "10/1h" becomes a count of 10 and 3600 seconds. The duration is parsed even when the count
    // is 0, so turning a limit off still takes the full form, such as "0/1h".
    return RateLimit{static_cast<std::int64_t>(number(name, value.substr(0, slash), 1'000'000)),
                     duration(name, value.substr(slash + 1))};
}

// "HOST:PORT", "[IPv6]:PORT".
std::pair<std::string, std::uint16_t> hostAndPort(const std::string& name, const std::string& value)
{
    // The last colon parts host from port, because an IPv6 address has colons of its own:
    // "[::1]:8700" splits into "[::1]" and 8700, and the brackets are then taken off to leave
    // "::1". A value that starts with its only colon, such as ":8700", has no host and is refused.
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw std::invalid_argument(name + ": expected HOST:PORT, got \"" + value + "\"");
    }
    std::string host = value.substr(0, colon);
    if (host.size() > 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }
    // The maximum of 65535 is what makes the narrowing to 16 bits lossless.
    return {host, static_cast<std::uint16_t>(number(name, value.substr(colon + 1), 65535))};
}

} // namespace

ServerConfig ConfigLoader::load(const std::vector<std::string>& arguments,
                                const Environment& environment)
{
    ServerConfig config;
    // The program serves a known port unless told otherwise; only the in-process server
    // takes an ephemeral one.
    config.port = defaultPort;
    // Several --config files apply in order, so that a package's settings and the keys
    // generated at install time can live in files of their own.
    std::vector<std::string> configFiles;
    // A first pass over the command line just for the files: they rank lowest and must be applied
    // before the other options, wherever --config stands among them.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--config") {
            configFiles.push_back(arguments[i + 1]);
        }
    }
    // The variable names a single file and counts only when the command line names none.
    if (configFiles.empty() && !environment("QUILLORA_CONFIG").empty()) {
        configFiles.push_back(environment("QUILLORA_CONFIG"));
    }
    for (const std::string& file : configFiles) {
        applyFile(config, file);
    }
    const std::pair<const char*, const char*> variables[] = {
        {"QUILLORA_LISTEN", "listen"},
        {"QUILLORA_DB", "db"},
        {"QUILLORA_APP_ID", "app-id"},
        {"QUILLORA_CLIENT_KEY", "client-key"},
    };
    for (const auto& [variable, name] : variables) {
        const std::string value = environment(variable);
        // An empty variable is treated as unset, so it cannot clear a value that a file has set.
        if (!value.empty()) {
            apply(config, name, value);
        }
    }
    // The second pass applies the options from left to right, so a repeated one takes its last
    // value. --quiet is the only one without a value.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--quiet") {
            config.logRequests = false;
            continue;
        }
        // rfind with position 0 tests for the prefix alone. A last option without its value is
        // refused here, including a trailing --config, which the first pass skips.
        if (argument.rfind("--", 0) != 0 || i + 1 >= arguments.size()) {
            throw std::invalid_argument("unexpected argument \"" + argument + "\"");
        }
        // The files were applied above; doing it again here would let them override the
        // environment. For the rest, the setting's name is the option without its dashes.
        if (argument != "--config") {
            apply(config, argument.substr(2), arguments[i + 1]);
        }
        // Steps over the value, so that it is not taken for an option itself.
        ++i;
    }
    return config;
}

// Written by hand: nothing ties this text to the names, limits and defaults in the code, so a
// change to a setting in apply has to be repeated here.
std::string ConfigLoader::usage()
{
    return "usage: quillora-server [--listen HOST:PORT] --db PATH --app-id ID --client-key KEY\n"
           "                       [--max-file-bytes N] [--max-body-bytes N] [--threads N]\n"
           "                       [--max-answer-bytes N]\n"
           "                       [--max-connections N] [--db-connections N]\n"
           "                       [--db-timeout-ms N] [--trusted-proxy CIDR[,CIDR...]]\n"
           "                       [--config FILE]... [--quiet] [--log-format text|json]\n"
           "                       [--metrics-listen HOST:PORT]\n"
           "                       [--tls-cert FILE --tls-key FILE]\n"
           "                       [--session-idle-limit D] [--session-lifetime D]\n"
           "                       [--idempotency-key-lifetime D]\n"
           "                       [--log-in-failures-per-account N/D]\n"
           "                       [--log-in-failures-per-address N/D]\n"
           "                       [--sign-ups-per-address N/D] [--app-opened-per-address N/D]\n"
           "                       [--class-code-misses-per-account N/D]\n"
           "                       [--class-code-misses-per-address N/D]\n"
           "                       [--change-log-max-age D] [--change-log-max-changes N]\n"
           "                       [--event-keep-alive D] [--event-buffer-bytes N]\n"
           "Settings also come from QUILLORA_LISTEN, QUILLORA_DB, QUILLORA_APP_ID,\n"
           "QUILLORA_CLIENT_KEY and a config file of \"name = value\" lines (listen, db,\n"
           "app-id, client-key, tls-cert, tls-key, max-file-bytes, max-body-bytes,\n"
           "max-answer-bytes, threads,\n"
           "max-connections, db-connections, db-timeout-ms, log-requests, log-format,\n"
           "metrics-listen and the session and limit settings above).\n"
           "With --tls-cert (PEM: the certificate, then any intermediates) and --tls-key (PEM)\n"
           "the server speaks only HTTPS; without them, only plain HTTP.\n"
           "A write's answer is kept under its Idempotency-Key for --idempotency-key-lifetime\n"
           "(default 24h).\n"
           "A duration D is a number with s, m, h or d (30d); a limit N/D allows N in any D\n"
           "(10/1h), and a limit of 0/1h turns it off.\n"
           "The command line wins over the environment, which wins over the files; of several\n"
           "--config files, a later one wins.\n"
           "--db is a SQLite file, or a postgresql:// URI for PostgreSQL (postgresql: alone\n"
           "takes libpq's PG* variables); --db-connections (default 16) caps this process's\n"
           "PostgreSQL connections for reads, and as many for its writers. A database call\n"
           "that runs, waits for a lock or gets no answer longer than --db-timeout-ms\n"
           "(default 5000) is answered 503 and changes nothing.\n"
           "GET /v1/events replays the change log, which keeps each change for\n"
           "--change-log-max-age (default 7d) and at most --change-log-max-changes (default\n"
           "1000000); an idle stream gets a comment every --event-keep-alive (default 20s); a\n"
           "subscriber with more than --event-buffer-bytes (default 1048576) unsent is cut off.\n"
           "--trusted-proxy names the reverse proxies whose X-Forwarded-For header says which\n"
           "client a request is from (for the limits); from any other peer it is ignored.\n"
           "--listen defaults to 127.0.0.1:8700.\n"
           "--max-answer-bytes (default 268435456) caps the answers waiting for their clients\n"
           "to read them, over all connections; past it downloads and reads are answered 503.\n"
           "--log-format json writes the log as JSON lines, for a journal or a log shipper.\n"
           "--metrics-listen serves GET /metrics (Prometheus text) on its own address, off\n"
           "unless given: bind it to loopback or a private network, never the world.\n";
}

// The one place where a setting's name is matched, shared by files, environment and command line,
// so a setting added here works in files and on the command line at once. Names come without
// dashes. The maxima given to number are inclusive; 1ULL << 31, for example, allows 2 GiB.
void ConfigLoader::apply(ServerConfig& config, const std::string& name, const std::string& value)
{
    if (name == "listen") {
        std::tie(config.listenAddress, config.port) = hostAndPort(name, value);
    } else if (name == "metrics-listen") {
        std::tie(config.metricsAddress, config.metricsPort) = hostAndPort(name, value);
    } else if (name == "db") {
        config.databasePath = value;
    } else if (name == "app-id") {
        config.applicationId = value;
    } else if (name == "client-key") {
        config.clientKey = value;
    } else if (name == "tls-cert") {
        config.tlsCertificate = value;
    } else if (name == "tls-key") {
        config.tlsKey = value;
    } else if (name == "max-file-bytes") {
        config.maxFileBytes = number(name, value, 1ULL << 31);
    } else if (name == "max-answer-bytes") {
        config.maxAnswerBytes = number(name, value, 1ULL << 40);
    } else if (name == "max-body-bytes") {
        config.maxBodyBytes = number(name, value, 1ULL << 30);
    } else if (name == "max-connections") {
        config.maxConnections = number(name, value, 1'000'000);
        if (config.maxConnections == 0) {
            throw std::invalid_argument("max-connections: at least 1 connection is needed");
        }
    } else if (name == "db-connections") {
        config.dbConnections = number(name, value, 10'000);
        if (config.dbConnections == 0) {
            throw std::invalid_argument("db-connections: at least 1 connection is needed");
        }
    } else if (name == "trusted-proxy") {
        std::vector<std::string> networks;
        // For "a,b" the first round takes "a" and moves start to 2; the second finds no comma, so
        // min turns npos into the length 3, takes "b" and ends the loop with start at 4. The <=
        // keeps empty pieces: "a," yields "a" and "", and TrustedProxies gets to judge both.
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            networks.push_back(value.substr(start, comma - start));
            start = comma + 1;
        }
        TrustedProxies{networks}; // refuses a network it cannot read, at start-up
        // Appends where the other settings assign: proxies named in a file stay when the command
        // line names more. It comes after the check, so a bad list adds nothing.
        config.trustedProxies.insert(config.trustedProxies.end(), networks.begin(), networks.end());
    } else if (name == "db-timeout-ms") {
        // At most 600,000 milliseconds, which is ten minutes.
        config.dbTimeout = std::chrono::milliseconds(number(name, value, 600'000));
        if (config.dbTimeout.count() == 0) {
            throw std::invalid_argument("db-timeout-ms: a database call needs some time");
        }
    } else if (name == "threads") {
        config.threads = static_cast<unsigned>(number(name, value, 256));
    } else if (name == "session-idle-limit") {
        config.limits.sessionIdleLimit = duration(name, value);
    } else if (name == "session-lifetime") {
        config.limits.sessionLifetime = duration(name, value);
    } else if (name == "idempotency-key-lifetime") {
        config.limits.idempotencyKeyLifetime = duration(name, value);
    } else if (name == "log-in-failures-per-account") {
        config.limits.logInFailuresPerAccount = rateLimit(name, value);
    } else if (name == "log-in-failures-per-address") {
        config.limits.logInFailuresPerAddress = rateLimit(name, value);
    } else if (name == "sign-ups-per-address") {
        config.limits.signUpsPerAddress = rateLimit(name, value);
    } else if (name == "app-opened-per-address") {
        config.limits.appOpenedPerAddress = rateLimit(name, value);
    } else if (name == "class-code-misses-per-account") {
        config.limits.classCodeMissesPerAccount = rateLimit(name, value);
    } else if (name == "class-code-misses-per-address") {
        config.limits.classCodeMissesPerAddress = rateLimit(name, value);
    } else if (name == "change-log-max-age") {
        config.changeLogMaxAge = duration(name, value);
    } else if (name == "change-log-max-changes") {
        config.changeLogMaxChanges = static_cast<std::int64_t>(number(name, value, 1ULL << 40));
    } else if (name == "event-keep-alive") {
        config.eventKeepAlive = duration(name, value);
    } else if (name == "event-buffer-bytes") {
        config.eventBufferBytes = number(name, value, 1ULL << 30);
        if (config.eventBufferBytes < 4096) {
            throw std::invalid_argument("event-buffer-bytes: at least 4096 bytes are needed");
        }
    } else if (name == "log-format") {
        // Checked first, because the choice below would take anything but "json" as text.
        if (value != "text" && value != "json") {
            throw std::invalid_argument("log-format: expected text or json, got \"" + value + "\"");
        }
        config.logFormat = value == "json" ? ServerLog::Format::Json : ServerLog::Format::Text;
    } else if (name == "log-requests") {
        // Only these three exact spellings turn it on; any other value, "TRUE" and "on" included,
        // turns it off without an error.
        config.logRequests = value == "true" || value == "1" || value == "yes";
    } else {
        // A misspelt name stops the load instead of being ignored. "config" is not a known name
        // either, so a config file cannot pull in another.
        throw std::invalid_argument("unknown setting \"" + name + "\"");
    }
}

// Lines are applied as they are read, so of two lines with the same name the later one wins, and
// the settings before a bad line are already in config when it throws.
void ConfigLoader::applyFile(ServerConfig& config, const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        throw std::invalid_argument("cannot read the config file " + path);
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        // Counted before blank lines and comments are skipped, so the number in the error message
        // matches what an editor shows.
        ++number;
        line = trimmed(line);
        // A # starts a comment only at the beginning of a line; after a value it belongs to the
        // value.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument(path + ":" + std::to_string(number) +
                                        ": expected name = value");
        }
        apply(config, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
}

} // namespace quillora::server
