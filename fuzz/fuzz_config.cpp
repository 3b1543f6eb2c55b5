// The configuration reader on arbitrary file contents (through a memory file), the bounds of
// the record it fills, and the round trip through the writer: what was read and is written
// back reads back the same.
#include "tesk/config.h"
#include "tesk/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check_bounds(const tsc_config& c) {
    if (c.server_count < 0 || c.server_count > TSC_CONFIG_MAX_SERVERS)
        std::abort();
    for (const auto& s : c.servers)
        if (strnlen(s, sizeof s) == sizeof s)
            std::abort();
    if (strnlen(c.port, sizeof c.port) == sizeof c.port ||
        strnlen(c.log_server, sizeof c.log_server) == sizeof c.log_server)
        std::abort();
}

const std::string& scratch_path() {
    static const std::string path = [] {
        static char dir[] = "/tmp/tesk-fuzz-config-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        std::atexit([] {
            std::remove((std::string(dir) + "/client.conf").c_str());
            rmdir(dir);
        });
        return std::string(dir) + "/client.conf";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("fuzz-config", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    tsc_config cfg;
    std::memset(&cfg, 0x5a, sizeof cfg);
    int rc = tsc_config_read(path.c_str(), &cfg);
    if (rc != 0 && rc != TSC_E_CONFIG_READ)
        std::abort();
    check_bounds(cfg);
    if (cfg.current_server != -1)
        std::abort();
    if (rc != 0)
        return 0;
    if (cfg.keepalive <= 0 || cfg.rtimeout <= 0 || cfg.stimeout <= 0 || cfg.conn_retry < 1 ||
        cfg.conn_retry > 10 || cfg.conn_timer < 1 || cfg.conn_timer > 100 || cfg.port[0] == '\0')
        std::abort();

    int wrc = tsc_config_write(scratch_path().c_str(), &cfg);
    if (wrc != 0) {
        // Only a text holding a line end is refused; the reader never delivers one.
        std::abort();
    }
    tsc_config back;
    if (tsc_config_read(scratch_path().c_str(), &back) != 0)
        std::abort();
    int kept = 0;
    for (int i = 0; i < cfg.server_count; ++i) {
        if (cfg.servers[i][0] == '\0')
            continue;
        if (std::strcmp(cfg.servers[i], back.servers[kept++]) != 0)
            std::abort();
    }
    if (back.server_count != kept || std::strcmp(cfg.port, back.port) != 0 ||
        cfg.keepalive != back.keepalive || cfg.rtimeout != back.rtimeout ||
        cfg.stimeout != back.stimeout || cfg.loglevel != back.loglevel ||
        (cfg.mode_5221 == TSC_MODE_PLAIN) != (back.mode_5221 == TSC_MODE_PLAIN))
        std::abort();
    return 0;
}
