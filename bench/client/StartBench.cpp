// How long `quillora` takes to start against a bare Qt Widgets window built beside it: from
// the moment each process is started to its first idle moment after its first painted frame
// (offscreen), and the peak memory (resident set) of each, in paired rounds that take turns
// in which goes first, so that a drift in the machine's speed meets both alike. The ratios
// are taken pair by pair. The app runs on its embedded store over a data folder that the
// warm-up made, with no session kept: a start like every start after the first, showing
// the log-in screen. A run that fails, or whose first frame is not the expected window,
// fails the benchmark.
//
//   bench_start [rounds [app [bare-window]]]
//       defaults: 9 rounds after one warm-up of each; the two programs built beside it

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Start
{
    double ms = 0;     // started → first idle after the first frame
    double peakMb = 0; // the process's largest resident set
    int threads = 0;
    int libraries = 0;
};

struct Program
{
    std::string label;
    std::vector<std::string> arguments;
    std::string windowTitle; // of the frame that must be the first
};

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A folder of this user's alone for the runs' XDG_RUNTIME_DIR, made once.
std::string runtimeFolder()
{
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("bench-start-runtime-" + std::to_string(getuid()));
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }();
    return folder;
}

// This process's environment without the app's own settings, offscreen, with the probe on.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("QUILLORA_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            result.push_back(text);
        }
    }
    result.emplace_back("QT_QPA_PLATFORM=offscreen");
    result.emplace_back("QUILLORA_EXIT_AT_FIRST_IDLE=1");
    if (!std::getenv("XDG_RUNTIME_DIR")) { // where Qt would warn, at a cost, on every start
        result.emplace_back("XDG_RUNTIME_DIR=" + runtimeFolder());
    }
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

Start run(const Program& program)
{
    int output[2];
    if (pipe(output) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    std::vector<std::string> arguments = program.arguments;
    std::vector<std::string> environment = childEnvironment();
    auto argv = pointers(arguments);
    auto envp = pointers(environment);

    pid_t child = 0;
    const double startedMs = nowMs();
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawned));
    }
    std::string printed;
    char buffer[4096];
    ssize_t size = 0;
    while ((size = read(output[0], buffer, sizeof buffer)) > 0 || (size < 0 && errno == EINTR)) {
        printed.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    }
    close(output[0]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program.label + " did not start cleanly (status " +
                                 std::to_string(status) + ")");
    }
    long long idleNs = 0;
    Start start;
    char title[256] = {};
    if (std::sscanf(printed.c_str(),
                    "first idle at %lld ns; threads %d; shared libraries %d; window \"%255[^\"]\"",
                    &idleNs, &start.threads, &start.libraries, title) != 4) {
        throw std::runtime_error(program.label + " did not report its first frame: \"" + printed +
                                 "\"");
    }
    if (program.windowTitle != title) {
        throw std::runtime_error(program.label + " first painted \"" + title + "\", not \"" +
                                 program.windowTitle + "\"");
    }
    start.ms = idleNs / 1e6 - startedMs;
    start.peakMb = usage.ru_maxrss / 1024.0;
    return start;
}

struct Figures
{
    std::vector<double> values;

    double at(double fraction) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(fraction * (sorted.size() - 1) + 0.5)];
    }
};

void printRow(const char* name, const Figures& figures, const char* format)
{
    std::printf("| %s | ", name);
    std::printf(format, figures.at(0));
    std::printf(" | ");
    std::printf(format, figures.at(0.5));
    std::printf(" | ");
    std::printf(format, figures.at(1));
    std::printf(" |\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 9);
    const std::filesystem::path dataFolder =
        std::filesystem::temp_directory_path() / ("bench-start-" + std::to_string(getpid()));
    const Program app{"quillora",
                      {argc > 2 ? argv[2] : QUILLORA_APP_PATH, "--data-dir", dataFolder.string()},
                      "Quillora"};
    const Program bare{"the bare window", {argc > 3 ? argv[3] : BARE_WINDOW_PATH}, "Bare window"};
    try {
        run(app); // makes the data folder, its store and its identity
        run(bare);
        Figures appMs, bareMs, timeRatio, appMb, bareMb, memoryRatio;
        Start lastApp, lastBare;
        for (int round = 0; round < rounds; ++round) {
            const bool appFirst = round % 2 == 0;
            const Start first = run(appFirst ? app : bare);
            const Start second = run(appFirst ? bare : app);
            lastApp = appFirst ? first : second;
            lastBare = appFirst ? second : first;
            appMs.values.push_back(lastApp.ms);
            bareMs.values.push_back(lastBare.ms);
            timeRatio.values.push_back(lastApp.ms / lastBare.ms);
            appMb.values.push_back(lastApp.peakMb);
            bareMb.values.push_back(lastBare.peakMb);
            memoryRatio.values.push_back(lastApp.peakMb / lastBare.peakMb);
        }
        std::filesystem::remove_all(dataFolder);
        std::printf("Start: started to the first idle moment after the first painted frame, "
                    "offscreen, %d paired rounds\n\n",
                    rounds);
        std::printf("| figure | min | median | max |\n|---|---:|---:|---:|\n");
        printRow("quillora (ms)", appMs, "%.1f");
        printRow("bare window (ms)", bareMs, "%.1f");
        printRow("time ratio", timeRatio, "%.2f");
        printRow("quillora peak memory (MB)", appMb, "%.1f");
        printRow("bare window peak memory (MB)", bareMb, "%.1f");
        printRow("memory ratio", memoryRatio, "%.2f");
        std::printf("\nAt the first idle moment: quillora %d threads, %d shared libraries; "
                    "the bare window %d threads, %d shared libraries\n",
                    lastApp.threads, lastApp.libraries, lastBare.threads, lastBare.libraries);
    } catch (const std::exception& failure) {
        std::filesystem::remove_all(dataFolder);
        std::fprintf(stderr, "bench_start: %s\n", failure.what());
        return 1;
    }
    return 0;
}
