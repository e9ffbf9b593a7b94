// libFuzzer's entry point: every input is the raw bytes of one client connection to a real
// server (HTTP parsing, routing, JSON and value decoding, the engine, SQLite).
#include "FuzzedServer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static quillora::fuzz::FuzzedServer server;
    server.serve(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
