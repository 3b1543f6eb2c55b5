// The client configuration file: locating it through the machine-wide setting,
// reading it into tsc_config with its defaults, and writing it back safely.
// Builds on the text utilities (line reader, line patterns) and the error codes; the session
// opener and the programs use it.
#include "tesk/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tesk/errors.h"
#include "tesk/text.h"

namespace {

// ------------------------------------------------------------------ helpers

// Owns a text_buf and a text_list for the length of one call.
struct line_tools {
    text_buf line = TEXT_BUF_INIT;
    text_list captures = TEXT_LIST_INIT;
    ~line_tools() {
        text_buf_clear(&line);
        text_list_clear(&captures);
    }
};

struct file_closer {
    FILE* f;
    ~file_closer() {
        if (f)
            std::fclose(f);
    }
};

// Opens a regular file for reading. Folders and other special files are
// refused (a folder would only fail later, a FIFO could block forever).
FILE* open_regular(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "r");
    if (!f)
        ::close(fd);
    return f;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// --------------------------------------------------------------- locating

// The value of "client-config" in the machine-wide setting file, or "".
// Lines are "name=value"; blanks around name and value and "#" comments are
// allowed; the first client-config line counts.
std::string machine_setting() {
    const char* file = std::getenv(TSC_MACHINE_CONFIG_ENV);
    if (!file || !*file)
        file = TSC_MACHINE_CONFIG_PATH;
    FILE* f = open_regular(file);
    if (!f)
        return {};
    file_closer closer{f};
    text_buf line = TEXT_BUF_INIT;
    std::string value;
    static const char key[] = "client-config";
    while (read_line(&line, f) == 1) {
        std::string_view l = tesk::view(&line);
        while (!l.empty() && is_blank(l.front()))
            l.remove_prefix(1);
        if (l.substr(0, sizeof key - 1) != key)
            continue;
        l.remove_prefix(sizeof key - 1);
        while (!l.empty() && is_blank(l.front()))
            l.remove_prefix(1);
        if (l.empty() || l.front() != '=')
            continue;
        l.remove_prefix(1);
        while (!l.empty() && is_blank(l.front()))
            l.remove_prefix(1);
        while (!l.empty() && is_blank(l.back()))
            l.remove_suffix(1);
        value.assign(l);
        break;
    }
    text_buf_clear(&line);
    // A value that cannot be a path (embedded NUL, longer than the system allows)
    // counts as missing.
    if (value.find('\0') != std::string::npos || value.size() >= PATH_MAX)
        value.clear();
    return value;
}

// ---------------------------------------------------------------- reading

enum class field_kind {
    server,
    port,
    keepalive,
    rtimeout,
    stimeout,
    loglevel,
    mode,
    retry,
    timer,
    log_server
};

struct key_pattern {
    const char* text;
    field_kind kind;
};

// Tested in this order; the first match decides.
constexpr key_pattern key_patterns[] = {
    {"/^server:\\s*(.{1,255})$/", field_kind::server},
    {"/^port:\\s*(.{1,63})$/", field_kind::port},
    {"/^keepalive:\\s*(\\d+)$/", field_kind::keepalive},
    {"/^rtimeout:\\s*([+-]?\\d+)$/", field_kind::rtimeout},
    {"/^stimeout:\\s*([+-]?\\d+)$/", field_kind::stimeout},
    {"/^loglevel:\\s*([+-]?\\d+)$/", field_kind::loglevel},
    {"/^5221:\\s*(\\d+)$/", field_kind::mode},
    {"/^conn_retry:\\s*(\\d+)$/", field_kind::retry},
    {"/^conn_timer:\\s*(\\d+)$/", field_kind::timer},
    {"/^log-server:\\s*(.{1,511})$/", field_kind::log_server},
};
constexpr size_t key_count = sizeof key_patterns / sizeof key_patterns[0];

// The compiled key patterns, built once per process (thread-safe static
// initialisation) and kept for its life. Null when memory failed.
line_pattern* const* compiled_keys() {
    struct table {
        line_pattern* p[key_count] = {};
        bool ok = true;
        table() {
            for (size_t i = 0; i < key_count; ++i)
                ok = (p[i] = pattern_compile(key_patterns[i].text)) && ok;
        }
    };
    static const table keys;
    return keys.ok ? keys.p : nullptr;
}

// Decimal conversion of a captured number. Values beyond the range of int are
// clamped rather than wrapped.
int to_int(const char* s) {
    errno = 0;
    long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Copies a captured text into a fixed field. The patterns bound the length;
// a value holding a NUL byte cannot be kept whole and leaves the field alone.
bool copy_field(char* field, size_t size, const text_list* captures) {
    const char* s = text_list_get(captures, 1);
    size_t n = text_list_len(captures, 1);
    if (n >= size || std::memchr(s, '\0', n))
        return false;
    std::memcpy(field, s, n);
    field[n] = '\0';
    return true;
}

void apply_line(tsc_config* cfg, field_kind kind, const text_list* captures) {
    const char* value = text_list_get(captures, 1);
    switch (kind) {
    case field_kind::server:
        if (cfg->server_count < TSC_CONFIG_MAX_SERVERS &&
            copy_field(cfg->servers[cfg->server_count], TSC_CONFIG_SERVER_SIZE, captures))
            ++cfg->server_count;
        break;
    case field_kind::port:
        copy_field(cfg->port, sizeof cfg->port, captures);
        break;
    case field_kind::keepalive:
        cfg->keepalive = to_int(value);
        break;
    case field_kind::rtimeout:
        cfg->rtimeout = to_int(value);
        break;
    case field_kind::stimeout:
        cfg->stimeout = to_int(value);
        break;
    case field_kind::loglevel:
        cfg->loglevel = to_int(value);
        break;
    case field_kind::mode:
        cfg->mode_5221 = to_int(value);
        break;
    case field_kind::retry:
        cfg->conn_retry = to_int(value);
        break;
    case field_kind::timer:
        cfg->conn_timer = to_int(value);
        break;
    case field_kind::log_server:
        copy_field(cfg->log_server, sizeof cfg->log_server, captures);
        break;
    }
}

// ---------------------------------------------------------------- writing

constexpr const char rule[] =
    "#############################################################################";
static_assert(sizeof rule - 1 == 77);

// The file's name for the header: the last component of the absolute path,
// backslashes read as "/"; the path itself when it cannot be split.
std::string header_name(const char* path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return full;
        full = std::string(cwd) + "/" + full;
    }
    for (char& c : full)
        if (c == '\\')
            c = '/';
    size_t slash = full.rfind('/');
    std::string name = slash == std::string::npos ? std::string(path) : full.substr(slash + 1);
    // The name lands in a comment line: a line end in it must not start a new entry.
    for (char& c : name)
        if (c == '\n' || c == '\r')
            c = '?';
    return name;
}

// Length of a NUL-terminated text kept in a fixed field, never past the field.
size_t field_len(const char* field, size_t size) {
    return ::strnlen(field, size - 1);
}

bool has_line_end(const char* field, size_t size) {
    size_t n = field_len(field, size);
    return std::memchr(field, '\n', n) || std::memchr(field, '\r', n);
}

bool append_line(text_buf* out, const char* prefix, const char* field, size_t size) {
    return text_buf_append(out, prefix) == 0 &&
           text_buf_append_n(out, field, field_len(field, size)) == 0 &&
           text_buf_append(out, "\n") == 0;
}

bool append_number(text_buf* out, const char* prefix, int value) {
    char line[64];
    std::snprintf(line, sizeof line, "%s%d\n", prefix, value);
    return text_buf_append(out, line) == 0;
}

// The whole file as the writer lays it out.
bool build_file(text_buf* out, const char* path, const tsc_config* cfg, int servers) {
    std::string name = header_name(path);
    bool ok = text_buf_append(out, rule) == 0 && text_buf_append(out, "\n# ") == 0 &&
              text_buf_append_n(out, name.data(), name.size()) == 0 &&
              text_buf_append(out, " : [quarvel] client configuration file.\n") == 0 &&
              text_buf_append(out, "# Copyright (C) Brumel. All rights reserved.\n") == 0 &&
              text_buf_append(out, rule) == 0 &&
              text_buf_append(out, "\n#\n# name: value\n#\n") == 0 &&
              text_buf_append(out, rule) == 0 && text_buf_append(out, "\n\n") == 0;
    for (int i = 0; ok && i < servers; ++i)
        if (cfg->servers[i][0])
            ok = append_line(out, "server: ", cfg->servers[i], TSC_CONFIG_SERVER_SIZE);
    ok = ok && append_line(out, "port: ", cfg->port, sizeof cfg->port) &&
         text_buf_append(out, "\n") == 0 && append_number(out, "keepalive: ", cfg->keepalive) &&
         text_buf_append(out, "\n") == 0 && append_number(out, "rtimeout: ", cfg->rtimeout) &&
         append_number(out, "stimeout: ", cfg->stimeout) &&
         append_number(out, "loglevel: ", cfg->loglevel);
    if (ok && cfg->mode_5221 == TSC_MODE_PLAIN)
        ok = append_number(out, "5221: ", TSC_MODE_PLAIN);
    return ok;
}

bool write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Creates a new, empty file next to `target`, with a name no other writer
// uses. The umask applies as it would to a file made by fopen.
int create_sibling(const std::string& target, std::string* temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".new-%ld-%u-%ld", static_cast<long>(::getpid()),
                      counter++, static_cast<long>(std::time(nullptr)));
        *temp = target + suffix;
        int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Truncates and rewrites an existing file, for when no file can be made beside it.
int write_in_place(const std::string& target, const text_buf* content) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return TSC_E_CONFIG_OPEN;
    bool ok = write_all(fd, text_buf_str(content), text_buf_len(content)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok ? TSC_OK : TSC_E_CONFIG_WRITE;
}

void sync_folder(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

extern "C" {

const char* tsc_config_locate(void) {
    thread_local char path[PATH_MAX];
    std::string value;
    try {
        value = machine_setting();
    } catch (...) {
        value.clear();
    }
    struct stat st;
    if (value.empty() || ::stat(value.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        value = TSC_CONFIG_DEFAULT_PATH;
    std::memcpy(path, value.c_str(), value.size() + 1);
    return path;
}

void tsc_config_defaults(tsc_config* cfg) {
    if (!cfg)
        return;
    cfg->current_server = -1;
    if (cfg->keepalive <= 0)
        cfg->keepalive = 20;
    if (cfg->rtimeout <= 0)
        cfg->rtimeout = 600;
    if (cfg->stimeout <= 0)
        cfg->stimeout = 600;
    if (cfg->conn_retry <= 0 || cfg->conn_retry > 10)
        cfg->conn_retry = 4;
    if (cfg->conn_timer <= 0 || cfg->conn_timer > 100)
        cfg->conn_timer = 25;
}

int tsc_config_read(const char* path, tsc_config* cfg) {
    if (!cfg)
        return TSC_E_UNKNOWN;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->current_server = -1;
    if (!path)
        return TSC_E_UNKNOWN;
    line_pattern* const* keys = compiled_keys();
    if (!keys)
        return TSC_E_NOMEM;
    line_tools tools;
    FILE* f = open_regular(path);
    if (!f)
        return TSC_E_CONFIG_OPEN;
    file_closer closer{f};
    cfg->server_count = 0;
    for (;;) {
        int rc = read_line(&tools.line, f);
        if (rc == 0)
            break;
        if (rc == TSC_E_NOMEM)
            return TSC_E_NOMEM;
        if (rc < 0)
            return TSC_E_CONFIG_READ;
        const char* line = text_buf_str(&tools.line);
        size_t len = text_buf_len(&tools.line);
        if (len == 0 || line[0] == '#')
            continue;
        for (size_t k = 0; k < key_count; ++k) {
            int n = pattern_match_n(line, len, keys[k], &tools.captures);
            if (n < 0)
                return TSC_E_NOMEM;
            if (n > 0) {
                apply_line(cfg, key_patterns[k].kind, &tools.captures);
                break;
            }
        }
    }
    if (cfg->port[0] == '\0')
        return TSC_E_CONFIG_READ;
    tsc_config_defaults(cfg);
    return TSC_OK;
}

int tsc_config_write(const char* path, const tsc_config* cfg) {
    if (!path || !*path || !cfg)
        return TSC_E_UNKNOWN;
    int servers = cfg->server_count < 0                        ? 0
                  : cfg->server_count > TSC_CONFIG_MAX_SERVERS ? TSC_CONFIG_MAX_SERVERS
                                                               : cfg->server_count;
    // A line end inside a value would write a second, different entry.
    for (int i = 0; i < servers; ++i)
        if (has_line_end(cfg->servers[i], TSC_CONFIG_SERVER_SIZE))
            return TSC_E_UNKNOWN;
    if (has_line_end(cfg->port, sizeof cfg->port))
        return TSC_E_UNKNOWN;

    try {
        // Replace what a symbolic link points to, not the link.
        std::string target = path;
        if (char* real = ::realpath(path, nullptr)) {
            target = real;
            std::free(real);
        }
        struct stat old;
        bool exists = ::stat(target.c_str(), &old) == 0;
        // The old file must be one this process could have opened for writing.
        if (exists &&
            (S_ISDIR(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
            return TSC_E_CONFIG_OPEN;

        line_tools tools;
        text_buf* content = &tools.line;
        if (!build_file(content, path, cfg, servers))
            return TSC_E_NOMEM;
        std::string temp;
        int fd = create_sibling(target, &temp);
        if (fd < 0) {
            // A folder that takes no new file around a file that may be written: write that file
            // in place, as a truncating open would.
            if (exists && (errno == EACCES || errno == EPERM))
                return write_in_place(target, content);
            return TSC_E_CONFIG_OPEN;
        }
        if (exists) {
            ::fchmod(fd, old.st_mode & 07777);
            // Keep the owner where the system lets us; a plain user keeps his own.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            }
        }
        bool ok = write_all(fd, text_buf_str(content), text_buf_len(content)) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
        if (!ok) {
            ::unlink(temp.c_str());
            return TSC_E_CONFIG_WRITE;
        }
        sync_folder(target);
        return TSC_OK;
    } catch (...) {
        return TSC_E_NOMEM;
    }
}

} // extern "C"
