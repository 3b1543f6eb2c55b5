// The configuration reader on arbitrary file contents (through a memory file), the bounds of
// the record it fills, and the round trip through the writer: what was read and is written
// back reads back the same, whether the file is replaced (its one name, and that name reached
// by a relative path) or written in place (a file with a second name). The same contents are
// also the machine-wide setting file that locates the configuration: the path of its first
// "client-config = path" line is taken when something that is not a folder is there.
#include "fuzz_input.h"
#include "tesk/config.h"
#include "tesk/errors.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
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
            std::remove((std::string(dir) + "/second.conf").c_str());
            rmdir(dir);
        });
        return std::string(dir) + "/client.conf";
    }();
    return path;
}

// The same file reached by a relative path from any working folder: up to the root, then down.
std::string relative_path(const std::string& absolute) {
    std::string up;
    for (int i = 0; i < 64; ++i)
        up += "../";
    return up + absolute.substr(1);
}

// Writes the record at `path`, reads the file back at `check` and compares what the writer keeps.
void round_trip(const tsc_config& cfg, const std::string& path, const std::string& check) {
    // Only a text holding a line end is refused; the reader never delivers one.
    if (tsc_config_write(path.c_str(), &cfg) != 0)
        std::abort();
    tsc_config back;
    if (tsc_config_read(check.c_str(), &back) != 0)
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
}

// What the locator must find for a machine-wide setting file with these contents.
std::string expected_location(const std::string& file) {
    static const std::string key = "client-config";
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (const std::string& line : fuzz::file_lines(file)) {
        std::size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        if (line.compare(i, key.size(), key) != 0)
            continue;
        i += key.size();
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size() || line[i] != '=')
            continue;
        ++i;
        while (i < line.size() && blank(line[i]))
            ++i;
        std::size_t end = line.size();
        while (end > i && blank(line[end - 1]))
            --end;
        std::string value = line.substr(i, end - i);
        struct stat st;
        if (value.empty() || value.find('\0') != std::string::npos || value.size() >= PATH_MAX ||
            stat(value.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            break;
        return value;
    }
    return TSC_CONFIG_DEFAULT_PATH;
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

    static const bool machine_set = setenv(TSC_MACHINE_CONFIG_ENV, path.c_str(), 1) == 0;
    if (!machine_set || expected_location(std::string(reinterpret_cast<const char*>(data), size)) !=
                            tsc_config_locate())
        std::abort();

    if (rc != 0)
        return 0;
    if (cfg.keepalive <= 0 || cfg.rtimeout <= 0 || cfg.stimeout <= 0 || cfg.conn_retry < 1 ||
        cfg.conn_retry > 10 || cfg.conn_timer < 1 || cfg.conn_timer > 100 || cfg.port[0] == '\0')
        std::abort();

    round_trip(cfg, scratch_path(), scratch_path());
    round_trip(cfg, relative_path(scratch_path()), scratch_path());
    // A second name: the file is written in place, so the first name sees the new text too.
    const std::string second = scratch_path().substr(0, scratch_path().rfind('/')) + "/second.conf";
    std::remove(second.c_str());
    if (link(scratch_path().c_str(), second.c_str()) != 0)
        std::abort();
    round_trip(cfg, second, scratch_path());
    std::remove(second.c_str());
    return 0;
}
