// bench_events [--subscribers 1,100,1000] [--writes 30] [--students 50] [--idle 10000]
//              [--postgres URI]
// The change stream of one class: a teacher's write to the class's task, timed from the
// write's answer to its event at each of 1, 100 and 1,000 subscribers (students of the
// class, several phones each beyond --students), on SQLite and, given the URI of an empty
// PostgreSQL database, on two servers over it (the subscribers split between them, the
// writes through the first); then the memory of a server holding --idle idle subscribers.
// The servers are quillora-server processes; each prints one table row.
#include "ClassroomRequests.h"
#include "HttpTestClient.h"
#include "ServerProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string applicationId = "QuilloraBenchApplication0123456789abcdef";
const std::string clientKey = "QuilloraBenchClientKey0123456789abcdefgh";

std::vector<int> numbers(const std::string& list)
{
    std::vector<int> result;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        result.push_back(std::stoi(list.substr(at, comma - at)));
        at = comma + 1;
    }
    return result;
}

json call(HttpTestClient& http, const std::string& method, const std::string& target,
          const json& body, const std::string& token = {})
{
    std::map<std::string, std::string> headers{{"X-Quillora-Application-Id", applicationId},
                                               {"X-Quillora-Client-Key", clientKey}};
    if (!token.empty()) {
        headers["X-Quillora-Session-Token"] = token;
    }
    const auto answer = http.request(method, target, body.dump(), headers);
    if (answer.status >= 300) {
        throw std::runtime_error(method + " " + target + ": " + answer.body);
    }
    return answer.json();
}

// One subscriber's socket and the end of what it has read, where a marker is looked for.
struct Subscriber
{
    int fd = -1;
    std::string tail;
};

Subscriber subscribe(std::uint16_t port, const std::string& token)
{
    Subscriber subscriber{::socket(AF_INET, SOCK_STREAM, 0), {}};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(subscriber.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    const std::string request = "GET /v1/events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream"
                                "\r\nX-Quillora-Application-Id: " +
                                applicationId + "\r\nX-Quillora-Client-Key: " + clientKey +
                                "\r\nX-Quillora-Session-Token: " + token + "\r\n\r\n";
    if (::write(subscriber.fd, request.data(), request.size()) !=
        static_cast<ssize_t>(request.size())) {
        throw std::runtime_error("cannot send a subscription");
    }
    ::fcntl(subscriber.fd, F_SETFL, O_NONBLOCK);
    return subscriber;
}

// When each subscriber read `marker`, reading all of them on this thread.
std::vector<Clock::time_point> await(std::vector<Subscriber>& subscribers,
                                     const std::string& marker)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::vector<Clock::time_point> seen(subscribers.size());
    std::vector<std::size_t> waiting(subscribers.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        waiting[i] = i;
    }
    char piece[64 * 1024];
    while (!waiting.empty()) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("subscribers did not see " + marker + " within 60 s");
        }
        std::vector<pollfd> fds;
        for (const std::size_t i : waiting) {
            fds.push_back({subscribers[i].fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 100);
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            Subscriber& subscriber = subscribers[waiting[k]];
            bool found = false;
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                for (ssize_t got; (got = ::read(subscriber.fd, piece, sizeof piece)) > 0;) {
                    subscriber.tail.append(piece, static_cast<std::size_t>(got));
                }
                found = subscriber.tail.find(marker) != std::string::npos;
                const std::size_t keep = std::min(subscriber.tail.size(), marker.size());
                subscriber.tail.erase(0, subscriber.tail.size() - keep);
            }
            if (found) {
                seen[waiting[k]] = Clock::now();
            } else {
                still.push_back(waiting[k]);
            }
        }
        waiting.swap(still);
    }
    return seen;
}

void closeAll(std::vector<Subscriber>& subscribers)
{
    for (const Subscriber& subscriber : subscribers) {
        ::close(subscriber.fd);
    }
    subscribers.clear();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

struct Classroom
{
    std::string teacherToken;
    std::string taskId;
    std::vector<std::string> studentTokens;
};

json signUp(HttpTestClient& http, const std::string& name, const std::string& role)
{
    return call(http, "POST", "/v1/users",
                {{"username", name + "@bench.example"},
                 {"password", "secret1"},
                 {"data", {{"fullName", name}, {"role", role}}}});
}

// A teacher, a class, `students` who joined it, and a task of the class.
Classroom makeClassroom(std::uint16_t port, int students)
{
    HttpTestClient http(port);
    Classroom classroom;
    const json teacher = signUp(http, "teacher", "teacher");
    classroom.teacherToken = teacher["sessionToken"];
    const std::string teacherId = teacher["user"]["objectId"];
    const std::string classId =
        call(http, "POST", "/v1/records/Class", ClassroomRequests::newClass(teacherId, "BENCH"),
             classroom.teacherToken)["record"]["objectId"];
    classroom.studentTokens.resize(static_cast<std::size_t>(students));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            HttpTestClient own(port);
            for (int s = t; s < students; s += 4) {
                const json student = signUp(own, "student" + std::to_string(s), "student");
                const std::string token = student["sessionToken"];
                call(own, "POST", "/v1/batch",
                     ClassroomRequests::join(classId, student["user"]["objectId"]), token);
                classroom.studentTokens[static_cast<std::size_t>(s)] = token;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    classroom.taskId = call(http, "POST", "/v1/records/Task",
                            {{"data",
                              {{"name", "Read"},
                               {"points", "1"},
                               {"forStudents", true},
                               {"forParents", false},
                               {"teacher", ClassroomRequests::ref("User", teacherId)},
                               {"myClass", ClassroomRequests::ref("Class", classId)}}}},
                            classroom.teacherToken)["record"]["objectId"];
    return classroom;
}

void measureLatency(const char* store, const std::vector<std::unique_ptr<ServerProcess>>& servers,
                    const std::vector<int>& counts, int writes, int students)
{
    const Classroom classroom = makeClassroom(servers.front()->port(), students);
    HttpTestClient writer(servers.front()->port());
    for (const int count : counts) {
        std::vector<Subscriber> subscribers;
        for (int i = 0; i < count; ++i) {
            const auto& server = servers[static_cast<std::size_t>(i) % servers.size()];
            subscribers.push_back(subscribe(
                server->port(), classroom.studentTokens[static_cast<std::size_t>(i % students)]));
        }
        await(subscribers, "event: ready");
        std::vector<double> latencies;
        // The same figures apart for each server's subscribers: the writer's, and the other's
        // whose events crossed by NOTIFY.
        std::vector<std::vector<double>> byServer(servers.size());
        for (int w = 0; w < writes; ++w) {
            const std::string name = "w" + std::to_string(count) + "-" + std::to_string(w);
            call(writer, "PATCH", "/v1/records/Task/" + classroom.taskId,
                 {{"set", {{"name", name}}}}, classroom.teacherToken);
            const auto answered = Clock::now();
            const auto seen = await(subscribers, "\"name\":\"" + name + "\"");
            for (std::size_t i = 0; i < seen.size(); ++i) {
                const double ms = std::max(
                    0.0, std::chrono::duration<double, std::milli>(seen[i] - answered).count());
                latencies.push_back(ms);
                byServer[i % servers.size()].push_back(ms);
            }
        }
        // The first write is each new subscriber's first event, judged after its rights are
        // looked up; the rest find them kept.
        const std::vector<double> warm(latencies.begin() + count, latencies.end());
        std::printf("| %-32s | %11d | %6zu | %8.1f | %8.1f |\n", store, count, latencies.size(),
                    percentile(latencies, 0.50), percentile(latencies, 0.99));
        if (!warm.empty()) {
            std::printf("| %-32s | %11d | %6zu | %8.1f | %8.1f |\n", "  after the first write",
                        count, warm.size(), percentile(warm, 0.50), percentile(warm, 0.99));
        }
        for (std::size_t s = 0; servers.size() > 1 && count > 1 && s < byServer.size(); ++s) {
            const std::string part = std::string("  on server ") + std::to_string(s + 1) +
                                     (s == 0 ? ", the writer's" : ", by NOTIFY");
            std::printf("| %-32s | %11zu | %6zu | %8.1f | %8.1f |\n", part.c_str(),
                        (static_cast<std::size_t>(count) + servers.size() - 1 - s) / servers.size(),
                        byServer[s].size(), percentile(byServer[s], 0.50),
                        percentile(byServer[s], 0.99));
        }
        std::fflush(stdout);
        closeAll(subscribers);
    }
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    throw std::runtime_error("no VmRSS");
}

void measureIdle(const std::filesystem::path& folder, int count)
{
    ServerProcess server(folder / "idle.db", applicationId, clientKey,
                         {"--max-connections", std::to_string(count + 100)});
    HttpTestClient http(server.port());
    const std::string token = signUp(http, "idle", "teacher")["sessionToken"];
    // A few first, so that the threads and caches every server has are there before.
    std::vector<Subscriber> warm;
    for (int i = 0; i < 16; ++i) {
        warm.push_back(subscribe(server.port(), token));
    }
    await(warm, "event: ready");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = residentKiB(server.pid());
    std::vector<Subscriber> idle;
    for (int i = 0; i < count; ++i) {
        idle.push_back(subscribe(server.port(), token));
    }
    await(idle, "event: ready");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = residentKiB(server.pid());
    std::printf("\n%d idle subscribers on one server: resident %ld KiB -> %ld KiB, %.2f KiB each\n",
                count, before, after, static_cast<double>(after - before) / count);
    closeAll(idle);
    closeAll(warm);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts{1, 100, 1000};
    int writes = 30;
    int students = 50;
    int idle = 10000;
    std::string postgres;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--subscribers") {
            counts = numbers(argv[i + 1]);
        } else if (option == "--writes") {
            writes = std::stoi(argv[i + 1]);
        } else if (option == "--students") {
            students = std::stoi(argv[i + 1]);
        } else if (option == "--idle") {
            idle = std::stoi(argv[i + 1]);
        } else if (option == "--postgres") {
            postgres = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // Every subscriber is a descriptor here and one in a server.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillora-bench-events-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    try {
        std::printf("| %-32s | subscribers | events | p50 (ms) | p99 (ms) |\n", "store");
        std::printf("|%s|-------------|--------|----------|----------|\n",
                    std::string(34, '-').c_str());
        {
            std::vector<std::unique_ptr<ServerProcess>> servers;
            servers.push_back(
                std::make_unique<ServerProcess>(folder / "store.db", applicationId, clientKey));
            measureLatency("SQLite, one server", servers, counts, writes, students);
        }
        if (!postgres.empty()) {
            std::vector<std::unique_ptr<ServerProcess>> servers;
            for (int i = 0; i < 2; ++i) {
                servers.push_back(
                    std::make_unique<ServerProcess>(postgres, applicationId, clientKey));
            }
            measureLatency("PostgreSQL, two servers", servers, counts, writes, students);
        }
        if (idle > 0) {
            measureIdle(folder, idle);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_events: %s\n", error.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
