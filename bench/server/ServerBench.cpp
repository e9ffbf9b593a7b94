// bench_server [--records N] [--seconds S] [--db DB] [--connections 1,16,256]
//              [--operations get,query,create,increment] [--client-threads T]
// (bench_server --help tells the options.)
// Seeds a store with N Task records in N/20 classes (so an equality query on "myClass"
// returns 20), N records of another kind under the same key (which no Task query may
// read), and 256 counters; then measures get-by-id, the 20-record equality query,
// create and increment, over HTTP at 1, 16 and 256 connections and directly on the
// storage layer at as many threads, and prints one table. Over HTTP, T threads (2 by
// default, as pgbench -j 2) drive the connections, each waiting on all of its own at once.
#include "BenchHttpClient.h"
#include "HttpLoadRunner.h"
#include "LoadRunner.h"
#include "server/ServerConfig.h"
#include "server/http/Server.h"
#include "server/storage/StorageFactory.h"
#include "server/storage/postgres/PostgresStorage.h"
#include "tests/support/OpenAccessRules.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>

using nlohmann::json;
using namespace quillora::server;
using quillora::wire::Reference;
using quillora::wire::Value;

namespace {

const std::string applicationId = "QuilloraBenchApplication0123456789abcdef";
const std::string clientKey = "QuilloraBenchClientKey0123456789abcdefgh";
constexpr int perQuery = 20;
constexpr int counters = 256;

// The ids that `seed` wrote, for the operations to pick from; an entry's place in its list is the
// number its id was made from.
struct Seeded
{
    std::vector<std::string> tasks;
    std::vector<std::string> classes;
    std::vector<std::string> counters;
};

// The letter keeps the ids of different kinds apart and the number is padded to nine digits:
// idFor('T', 42) gives "T000000042".
std::string idFor(char prefix, std::size_t n)
{
    char id[16];
    std::snprintf(id, sizeof id, "%c%09zu", prefix, n);
    return id;
}

// Classes go in first, since the later records refer to them by id. Task i belongs to class i %
// classes: 10000 records make 500 classes, and class 0 gets Tasks 0, 500, 1000 and so on to 9500,
// which is 20.
Seeded seed(storage::Storage& storage, std::size_t records)
{
    Seeded seeded;
    // Fewer than 20 records would make 0 classes, and `classRef` would then divide by zero.
    const std::size_t classes = std::max<std::size_t>(1, records / perQuery);
    constexpr std::size_t batch = 20000;
    auto insertAll = [&](std::size_t count,
                         const std::function<storage::StoredRecord(std::size_t)>& make) {
        // Each `write` takes one batch, so 45000 records go in as 20000, 20000 and 5000. `make`
        // runs in rising order of i, which keeps entry i of an id list equal to the id of record
        // i.
        for (std::size_t start = 0; start < count; start += batch) {
            storage.write([&](storage::StorageWriter& writer) {
                for (std::size_t i = start; i < std::min(count, start + batch); ++i) {
                    auto record = make(i);
                    writer.insertRecord(record);
                }
            });
        }
    };
    insertAll(classes, [&](std::size_t i) {
        seeded.classes.push_back(idFor('C', i));
        return storage::StoredRecord{0, "Class", seeded.classes.back(),
                                     1, 1,       {{"name", Value("Class " + std::to_string(i))}}};
    });
    const auto classRef = [&](std::size_t i) {
        return Value(Reference{"Class", seeded.classes[i % classes]});
    };
    insertAll(records, [&](std::size_t i) {
        seeded.tasks.push_back(idFor('T', i));
        return storage::StoredRecord{0,
                                     "Task",
                                     seeded.tasks.back(),
                                     1,
                                     1,
                                     {{"name", Value("Task " + std::to_string(i))},
                                      {"points", Value("10")},
                                      {"isCompleted", Value(false)},
                                      {"myClass", classRef(i)}}};
    });
    insertAll(records, [&](std::size_t i) {
        return storage::StoredRecord{0, "Noise", idFor('N', i), 1, 1, {{"myClass", classRef(i)}}};
    });
    insertAll(counters, [&](std::size_t i) {
        seeded.counters.push_back(idFor('M', i));
        return storage::StoredRecord{
            0, "ClassMember", seeded.counters.back(), 1, 1, {{"pointsEarned", Value(0)}}};
    });
    return seeded;
}

// Gives the reference as the query and create bodies embed it, for example
// {"id":"C000000003","kind":"Class","type":"ref"}; the keys come out sorted.
std::string classRefJson(const std::string& id)
{
    return json{{"type", "ref"}, {"kind", "Class"}, {"id", id}}.dump();
}

// The same work by two routes, so that their speeds can be set against each other. `direct` runs
// on many threads at once, each with its own generator, and returns false for a failure.
struct Operation
{
    const char* key; // what --operations names it by: no spaces, no commas
    const char* name;
    // Over HTTP: the next request of a connection.
    HttpLoadRunner::NextRequest http;
    // On the storage layer.
    std::function<bool(storage::Storage&, std::mt19937&)> direct;
};

// Builds the table without reading the lists in `seeded`. The lambdas keep a reference to it, so
// it must outlive them and be filled before one is called. `pick` is local and therefore captured
// by copy.
std::vector<Operation> operations(const Seeded& seeded)
{
    auto pick = [](const std::vector<std::string>& ids,
                   std::mt19937& random) -> const std::string& {
        // Both ends of the range are included, so an empty list would wrap size() - 1 round to a
        // huge number. `seed` leaves no list empty, because --records is above 0.
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    // The order matters: create adds Tasks to the first class, so query has to come before it,
    // while each class still holds just its seeded Tasks. `main` follows this order whatever order
    // --operations gives.
    return {
        {"get", "get by id",
         [&, pick](std::mt19937& r) {
             return BenchRequest{"GET", "/v1/records/Task/" + pick(seeded.tasks, r), "", 200, {}};
         },
         [&, pick](storage::Storage& s, std::mt19937& r) {
             bool found = false;
             s.read([&](auto& reader) {
                 found = reader.findRecord("Task", pick(seeded.tasks, r)).has_value();
             });
             return found;
         }},
        {"query", "query, 20 of N",
         [&, pick](std::mt19937& r) {
             const std::string body = R"({"kind":"Task","where":{"myClass":)" +
                                      classRefJson(pick(seeded.classes, r)) + "}}";
             return BenchRequest{"POST", "/v1/query", body, 200, [](const std::string& answer) {
                                     return json::parse(answer)["records"].size() == perQuery;
                                 }};
         },
         [&, pick](storage::Storage& s, std::mt19937& r) {
             storage::RecordQuery query;
             query.kind = "Task";
             query.equalities = {{"myClass", Value(Reference{"Class", pick(seeded.classes, r)})}};
             std::size_t count = 0;
             s.read([&](auto& reader) { count = reader.findRecords(query).size(); });
             return count == perQuery;
         }},
        {"create", "create",
         [&](std::mt19937&) {
             const std::string body =
                 R"({"data":{"name":"New task","points":"10","isCompleted":false,"myClass":)" +
                 classRefJson(seeded.classes.front()) + "}}";
             return BenchRequest{"POST", "/v1/records/Task", body, 201, {}};
         },
         [&](storage::Storage& s, std::mt19937&) {
             storage::StoredRecord record{
                 0,
                 "Task",
                 "",
                 1,
                 1,
                 {{"name", Value("New task")},
                  {"points", Value("10")},
                  {"isCompleted", Value(false)},
                  {"myClass", Value(Reference{"Class", seeded.classes.front()})}}};
             // Static and atomic, so all threads and all connection counts draw from one sequence
             // and no id repeats within the process. `seed` does not use the letter B.
             static std::atomic<std::size_t> next = 0;
             record.id = idFor('B', next++);
             s.write([&](storage::StorageWriter& writer) { writer.insertRecord(record); });
             return true;
         }},
        {"increment", "increment",
         [&, pick](std::mt19937& r) {
             return BenchRequest{"PATCH",
                                 "/v1/records/ClassMember/" + pick(seeded.counters, r),
                                 R"({"increment":{"pointsEarned":{"by":1}}})",
                                 200,
                                 {}};
         },
         [&, pick](storage::Storage& s, std::mt19937& r) {
             const std::string& id = pick(seeded.counters, r);
             s.write([&](storage::StorageWriter& writer) {
                 // Dereferenced without a test, since the id comes from the seeded counters and no
                 // operation here deletes records. Two threads may pick the same counter, so the
                 // value is read inside the same `write` that stores it.
                 auto record = writer.findRecord("ClassMember", id);
                 record->data["pointsEarned"] =
                     Value(record->data["pointsEarned"].as<std::int64_t>() + 1);
                 writer.updateRecord(*record, {"pointsEarned"});
             });
             return true;
         }},
    };
}

// Returns a session token from the server at `port` for the HTTP load to use. A sign-up that does
// not answer 201 is followed by a log-in, and the token is read from whichever answer came last.
// Without a token string in it the conversion throws, which ends the benchmark.
std::string signUp(std::uint16_t port)
{
    // The first server of a run signs the user up; later ones log in.
    BenchHttpClient client(port, applicationId, clientKey, "");
    const std::string credentials = R"({"username":"bench@example.org","password":"bench"})";
    if (client.request("POST", "/v1/users", credentials) != 201) {
        client.request("POST", "/v1/login", credentials);
    }
    return json::parse(client.body())["sessionToken"];
}

std::string cpuName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // The first match is enough, as Linux repeats the line for each processor. The value
        // starts two characters after the colon, past the space. Where the file does not exist,
        // the loop ends at once.
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown CPU";
}

// Keeps empty parts, so n commas give n + 1 entries: "1,,16" becomes "1", "" and "16". `parse`
// then refuses the empty one.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos;
         start = comma + 1) {
        parts.push_back(list.substr(start, comma - start));
    }
    parts.push_back(list.substr(start));
    return parts;
}

const char* const usage =
    "usage: bench_server [--records N] [--seconds S] [--db DB] [--connections LIST]\n"
    "                    [--operations LIST] [--client-threads T]\n"
    "  --records N         Task records to seed (default 10000), in N/20 classes\n"
    "  --seconds S         how long each operation runs at each connection count (default 2)\n"
    "  --db DB             a SQLite file (default: a fresh one in a temporary folder) or the\n"
    "                      postgresql:// URI of an empty database\n"
    "  --connections LIST  connection counts, separated by commas (default 1,16,256)\n"
    "  --operations LIST   operations to run, separated by commas (default: all):\n"
    "                        get        get by id\n"
    "                        query      query, 20 of N\n"
    "                        create     create\n"
    "                        increment  increment\n"
    "  --client-threads T  threads that drive the HTTP connections (default 2)\n";

// A whole positive number, or an error that names the option.
unsigned long positive(const std::string& option, const std::string& text)
{
    // Has to end up equal to the length of the text, so "16x" fails: two characters read out of
    // three.
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        // std::stoul accepts a minus sign and wraps the value round, so "-5" would become a huge
        // count; it is turned into 0 here and refused below.
        value = text.empty() || text[0] == '-' ? 0 : std::stoul(text, &used);
    } catch (const std::exception&) {
        // Reached for text without digits and for numbers too large. The text is not empty here,
        // so 0 cannot equal its length.
        used = 0;
    }
    if (used != text.size() || value == 0) {
        throw std::invalid_argument(option + " takes a whole number above 0, not \"" + text + "\"");
    }
    return value;
}

struct Options
{
    std::size_t records = 10000;
    double seconds = 2;
    std::string database;
    std::vector<unsigned> connections = {1, 16, 256};
    std::vector<std::string> operations; // keys; empty: all
    unsigned clientThreads = 2;
    bool help = false;
};

// Reads the options from left to right; one given twice keeps its last value. `keys` holds the
// operation names allowed. A wrong argument is thrown as std::invalid_argument, which `main`
// answers with the usage text.
Options parse(const std::vector<std::string>& arguments, const std::vector<std::string>& keys)
{
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Takes no value, so it is handled before the test for one. Reading goes on, so a mistake
        // later on the line still wins over the help text.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (i + 1 == arguments.size()) {
            throw std::invalid_argument(option.rfind("--", 0) == 0
                                            ? option + " needs a value"
                                            : "unknown argument \"" + option + "\"");
        }
        const std::string& value = arguments[++i];
        if (option == "--records") {
            options.records = positive(option, value);
        } else if (option == "--seconds") {
            std::size_t used = 0;
            try {
                options.seconds = std::stod(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // Written as a negation so that "nan", which std::stod accepts, fails as well: it is
            // not greater than 0.
            if (used != value.size() || !(options.seconds > 0)) {
                throw std::invalid_argument("--seconds takes a number above 0, not \"" + value +
                                            "\"");
            }
        } else if (option == "--db") {
            options.database = value;
        } else if (option == "--connections") {
            // Without this the given counts would be added to the default ones.
            options.connections.clear();
            for (const auto& n : split(value)) {
                options.connections.push_back(static_cast<unsigned>(positive(option, n)));
            }
        } else if (option == "--operations") {
            options.operations = split(value);
            for (const auto& key : options.operations) {
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                    throw std::invalid_argument("no operation \"" + key +
                                                "\": choose among get, query, create, increment");
                }
            }
        } else if (option == "--client-threads") {
            options.clientThreads = static_cast<unsigned>(positive(option, value));
        } else {
            throw std::invalid_argument("unknown option \"" + option + "\"");
        }
    }
    return options;
}

} // namespace

// Seeds the store once, then measures each chosen operation at each connection count, first on the
// storage and then over HTTP, and prints a row for each pair. Bad arguments return 2; failed
// operations only mark their row and leave the status at 0.
int main(int argc, char** argv)
{
    storage::PostgresStorage::addToStorageFactory();
    Options options;
    try {
        // Only the keys are read from this table, so an empty Seeded will do; calling one of its
        // lambdas would pick from an empty list.
        const Seeded none;
        std::vector<std::string> keys;
        for (const Operation& op : operations(none)) {
            keys.emplace_back(op.key);
        }
        options = parse(std::vector<std::string>(argv + 1, argv + argc), keys);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "bench_server: %s\n%s", error.what(), usage);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    const std::size_t records = options.records;
    const unsigned clientThreads = options.clientThreads;
    const std::vector<std::string>& only = options.operations;
    // The random number keeps runs at the same time out of each other's folder. Only this folder
    // is removed at the end, so a database given with --db stays.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillora-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    const std::string path =
        options.database.empty() ? (folder / "bench.db").string() : options.database;

    std::printf("machine: %s, %u hardware threads\n", cpuName().c_str(),
                std::thread::hardware_concurrency());
    std::printf("store: %s\n", storage::StorageFactory::printable(path).c_str());
    std::printf("HTTP clients: the connections over %u threads\n", clientThreads);
    std::printf("records: %zu Task in %zu classes, %zu of another kind, %d counters\n", records,
                records / perQuery, records, counters);
    const auto seedStart = std::chrono::steady_clock::now();
    Seeded seeded;
    // The opened storage is a temporary that ends with this statement, so the seeding handle is
    // gone before the measurements start.
    seeded = seed(*storage::StorageFactory::open(path), records);
    std::printf(
        "seeded in %.1f s\n\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - seedStart).count());

    // Fractions of a millisecond are cut off: 0.25 seconds become 250 ms.
    const auto duration = std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
    std::printf("| operation | conns | HTTP req/s | HTTP p50 ms | HTTP p99 ms | storage op/s | "
                "storage p50 ms | storage p99 ms | storage/HTTP |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Operation& op : operations(seeded)) {
        if (!only.empty() && std::find(only.begin(), only.end(), op.key) == only.end()) {
            continue;
        }
        for (unsigned n : options.connections) {
            LoadRunner::Result direct;
            {
                // Lives only in this block, so the storage is let go before the server opens the
                // same path.
                const auto storage = storage::StorageFactory::open(path);
                direct = LoadRunner::run(n, duration, [&](unsigned t) {
                    // Each thread gets its own generator, seeded with 1, 2, 3 and so on: threads
                    // draw different series, while a given thread starts the same series in each
                    // run. The lambda is mutable because drawing changes the generator.
                    return [&, random = std::mt19937(t + 1)]() mutable {
                        return op.direct(*storage, random);
                    };
                });
            }
            LoadRunner::Result overHttp;
            {
                // Each row gets a new server, so nothing an earlier row left in a server's memory
                // carries over. What create and increment wrote to the store does stay.
                ServerConfig config;
                config.databasePath = path;
                config.applicationId = applicationId;
                config.clientKey = clientKey;
                config.logRequests = false;
                // The store's own speed: the seeded records belong to no class, so the
                // access rules, whose cost the app-side benchmarks include, stay out.
                config.accessRules = std::make_shared<OpenAccessRules>();
                Server server(config);
                server.start();
                const std::string token = signUp(server.port());
                overHttp = HttpLoadRunner::run({server.port(), applicationId, clientKey, token}, n,
                                               clientThreads, duration, op.http);
            }
            // The last column divides the two speeds: 50000 op/s on the storage and 10000 req/s
            // over HTTP give 5.0. It shows 0.0 when HTTP completed nothing, which avoids a
            // division by zero. A failure on either side marks the row.
            std::printf("| %s | %u | %.0f | %.2f | %.2f | %.0f | %.3f | %.3f | %.1f |%s\n", op.name,
                        n, overHttp.perSecond, overHttp.p50Ms, overHttp.p99Ms, direct.perSecond,
                        direct.p50Ms, direct.p99Ms,
                        overHttp.perSecond > 0 ? direct.perSecond / overHttp.perSecond : 0.0,
                        overHttp.failures + direct.failures ? " (failures!)" : "");
            // Shows a row as soon as it is measured, even when the output goes to a pipe.
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
