// postgres_test_cluster start FILE | stop FILE: the PostgreSQL cluster that a ctest run's
// test processes share. start makes one that belongs to the process that ran it (ctest,
// as a fixture), so that it ends with the run even when the run is killed, and writes its
// folder to FILE for QUILLORA_TEST_POSTGRES; stop ends it sooner.
#include "PostgresCluster.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "start" && command != "stop") {
        std::fputs("usage: postgres_test_cluster start|stop FILE\n", stderr);
        return 2;
    }
    const std::string file = argv[2];
    try {
        if (command == "start") {
            PostgresCluster cluster(getppid());
            cluster.release();
            std::ofstream(file) << cluster.folder().string() << "\n";
            return 0;
        }
        std::ifstream named(file);
        std::string folder;
        if (std::getline(named, folder) && !folder.empty()) {
            PostgresCluster::stop(folder);
        }
        std::remove(file.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "postgres_test_cluster: %s\n", error.what());
        return 1;
    }
}
