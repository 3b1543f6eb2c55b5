// The client configuration file: locating it through the machine-wide setting,
// reading it into tsc_config with its defaults, and writing it back safely.
// Builds on the text utilities (line reader, line patterns) and the error codes; the session
// opener and the programs use it.
#include "tesk/config.h"

#include "pattern_once.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The literal each pattern begins with after "/^": its key's name and the colon ("port:"). A
// line that does not start with it cannot match the pattern.
constexpr std::string_view key_prefix(size_t k) {
    const std::string_view t = key_patterns[k].text;
    return t.substr(2, t.find(':') - 1);
}

// The compiled key patterns, each compiled on the first line that names its key, so that a
// file compiles only the patterns of the keys it holds.
std::atomic<line_pattern*> compiled_keys[key_count];

// The pattern of key k; null when memory failed.
const line_pattern* key_pattern(size_t k) {
    return pattern_once(compiled_keys[k], key_patterns[k].text);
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

// Closes a file descriptor on every path.
struct fd_closer {
    int fd = -1;
    ~fd_closer() {
        if (fd >= 0)
            ::close(fd);
    }
};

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

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string proc_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string folder_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// Opens the file exactly as a truncating fopen(path, "w") would - the kernel alone decides
// on creation, permissions and symbolic links (protected_symlinks, protected_regular
// included) - but without truncating it, so that it can still be replaced whole. `created`
// tells whether this open made the file. A FIFO without a reader is refused instead of waited
// for; a file under a lease is waited for, as fopen would.
int open_like_fopen(const char* path, bool* created) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
    // An exclusive create first, to know the file is new. It follows no link, so on any
    // existing name (a dangling link too) the ordinary open below decides as fopen would.
    int fd = ::open(path, flags | O_EXCL, 0666);
    *created = fd >= 0;
    if (fd >= 0)
        return fd;
    if (errno != EEXIST)
        return -1;
    fd = ::open(path, flags | O_NONBLOCK, 0666);
    if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN))
        return ::open(path, flags, 0666);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The name under which the opened file `st` can be replaced: the path itself, or, when the
// path's last component is a symbolic link, the name the kernel reached through it - the open
// has just shown that the kernel follows this link for this user. Empty when there is no such
// name (the file was renamed or removed since the open, or /proc is not there).
std::string replaceable_name(const char* path, int fd, const struct stat& st) {
    struct stat now;
    if (::lstat(path, &now) != 0)
        return {};
    std::string name = path;
    if (S_ISLNK(now.st_mode)) {
        char reached[PATH_MAX];
        ssize_t n = ::readlink(proc_fd_path(fd).c_str(), reached, sizeof reached);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof reached || reached[0] != '/')
            return {};
        name.assign(reached, static_cast<size_t>(n));
        if (::lstat(name.c_str(), &now) != 0)
            return {};
    }
    return same_file(now, st) ? name : std::string();
}

// The names of the extended attributes of a file; a file system without them has none.
bool attribute_names(int fd, std::vector<std::string>* names) {
    names->clear();
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n < 0)
        return errno == ENOTSUP;
    std::string list(static_cast<size_t>(n), '\0');
    n = ::flistxattr(fd, list.data(), list.size());
    if (n < 0)
        return false;
    for (size_t at = 0; at < static_cast<size_t>(n);) {
        size_t len = ::strnlen(list.data() + at, static_cast<size_t>(n) - at);
        names->emplace_back(list.data() + at, len);
        at += len + 1;
    }
    return true;
}

// Gives `to` exactly the extended attributes (access ACL among them) of `from`.
bool copy_attributes(int from, int to) {
    std::vector<std::string> old_names, new_names;
    if (!attribute_names(from, &old_names) || !attribute_names(to, &new_names))
        return false;
    for (const std::string& name : old_names) {
        ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (n < 0)
            return false;
        std::string value(static_cast<size_t>(n), '\0');
        n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (n < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(n), 0) != 0)
            return false;
    }
    for (const std::string& name : new_names)
        if (std::find(old_names.begin(), old_names.end(), name) == old_names.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    return true;
}

// Whether the inode flags a user can set (no-dump, no-atime, ...) are the same on both files.
bool same_flags(int a, int b) {
    int fa = 0, fb = 0;
    if (::ioctl(a, FS_IOC_GETFLAGS, &fa) != 0)
        return true; // a file system without such flags
    if (::ioctl(b, FS_IOC_GETFLAGS, &fb) != 0)
        return false;
    return (fa & FS_FL_USER_MODIFIABLE) == (fb & FS_FL_USER_MODIFIABLE);
}

// Makes the new file `fd` what the old file `old` is: owner, group, extended attributes,
// flags and mode (set last: a change of owner clears the set-id bits, and the mode sets the
// mask of an access ACL).
bool match_old_file(int fd, int old_fd, const struct stat& old) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    if (!copy_attributes(old_fd, fd) || !same_flags(old_fd, fd))
        return false;
    // The kernel drops a set-group-id bit that the caller may not set rather than failing.
    return ::fchmod(fd, old.st_mode & 07777) == 0 && ::fstat(fd, &st) == 0 &&
           (st.st_mode & 07777) == (old.st_mode & 07777) && st.st_uid == old.st_uid &&
           st.st_gid == old.st_gid;
}

enum class replace_result { done, failed, not_possible };

// A new file beside the one it is to replace, removed again unless it took that file's place.
struct temp_file {
    std::string name;
    int fd = -1;
    bool made = false;
    bool placed = false;
    ~temp_file() {
        if (fd >= 0)
            ::close(fd);
        if (made && !placed)
            ::unlink(name.c_str());
    }
};

// Replaces the file `name` (open as `old_fd`, described by `old`) with a new file holding
// `content`, written and flushed beside it in the same folder. not_possible when the new file
// cannot be made the same as the old one or cannot take its place (nothing has changed then);
// failed when writing the new file or flushing the folder failed.
replace_result replace_file(const std::string& name, int old_fd, const struct stat& old,
                            const text_buf* content) {
    const std::string folder = folder_of(name);
    fd_closer dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return replace_result::not_possible;
    // A short name of its own, whatever the length of the file's name.
    temp_file temp{folder + "/.tsc-XXXXXX"};
    temp.fd = ::mkostemp(temp.name.data(), O_CLOEXEC);
    if (temp.fd < 0)
        return replace_result::not_possible;
    temp.made = true;
    if (!match_old_file(temp.fd, old_fd, old))
        return replace_result::not_possible;
    if (!write_all(temp.fd, text_buf_str(content), text_buf_len(content)) || ::fsync(temp.fd) != 0)
        return replace_result::failed;
    int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        return replace_result::failed;
    // The name must still be the file that was opened. A name that is a mount point (EBUSY),
    // on another mount (EXDEV) or in a sticky folder that refuses the exchange is written in
    // place instead.
    struct stat now;
    if (::lstat(name.c_str(), &now) != 0 || !same_file(now, old) ||
        ::rename(temp.name.c_str(), name.c_str()) != 0)
        return replace_result::not_possible;
    temp.placed = true;
    // Some file systems cannot flush a folder; the rename is as durable as they make it.
    if (::fsync(dir.fd) != 0 && errno != EINVAL)
        return replace_result::failed;
    return replace_result::done;
}

// The old content of the open file, for putting back after a failed write in place; reopened
// for reading through the descriptor, so it is the same file and read permission applies.
bool read_old_content(int fd, const struct stat& st, std::string* old) {
    constexpr off_t keep_limit = 1 << 20;
    if (!S_ISREG(st.st_mode) || st.st_size > keep_limit)
        return false;
    fd_closer in{::open(proc_fd_path(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (in.fd < 0)
        return false;
    old->assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < old->size()) {
        ssize_t n = ::pread(in.fd, old->data() + got, old->size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool truncate_and_write(int fd, bool regular, const char* data, size_t len) {
    if (regular && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0))
        return false;
    if (!write_all(fd, data, len))
        return false;
    // A device or a pipe has nothing to flush.
    return ::fsync(fd) == 0 || (!regular && (errno == EINVAL || errno == EROFS));
}

// Truncates and rewrites the open file itself, for a file that a replace would change. What
// can be foreseen to fail is refused before the file is touched; when a write fails all the
// same, the old content is put back where it could be read.
int write_in_place(int fd, const struct stat& st, const text_buf* content) {
    const bool regular = S_ISREG(st.st_mode);
    const size_t len = text_buf_len(content);
    struct rlimit limit;
    if (regular && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        len > limit.rlim_cur)
        return TSC_E_CONFIG_WRITE;
    std::string old;
    const bool can_restore = read_old_content(fd, st, &old);
    if (truncate_and_write(fd, regular, text_buf_str(content), len))
        return TSC_OK;
    if (can_restore)
        truncate_and_write(fd, regular, old.data(), old.size());
    return TSC_E_CONFIG_WRITE;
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
            const std::string_view prefix = key_prefix(k);
            if (len < prefix.size() || std::memcmp(line, prefix.data(), prefix.size()) != 0)
                continue;
            const line_pattern* pattern = key_pattern(k);
            if (!pattern)
                return TSC_E_NOMEM;
            int n = pattern_match_n(line, len, pattern, &tools.captures);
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
        line_tools tools;
        text_buf* content = &tools.line;
        if (!build_file(content, path, cfg, servers))
            return TSC_E_NOMEM;
        bool created = false;
        fd_closer file{open_like_fopen(path, &created)};
        struct stat st;
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
            return TSC_E_CONFIG_OPEN;
        int rc = TSC_E_CONFIG_WRITE;
        bool written = false;
        // Replacing a file that has other names would split them from it; replacing anything
        // but a regular file would change what it is.
        if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            std::string name = replaceable_name(path, file.fd, st);
            if (!name.empty()) {
                replace_result r = replace_file(name, file.fd, st, content);
                written = r != replace_result::not_possible;
                rc = r == replace_result::done ? TSC_OK : TSC_E_CONFIG_WRITE;
            }
        }
        if (!written) {
            rc = write_in_place(file.fd, st, content);
            int fd = file.fd;
            file.fd = -1;
            if (::close(fd) != 0)
                rc = TSC_E_CONFIG_WRITE;
        }
        // A file this call made and could not fill goes again, as if never saved.
        struct stat now;
        if (rc != TSC_OK && created && ::lstat(path, &now) == 0 && same_file(now, st))
            ::unlink(path);
        return rc;
    } catch (...) {
        return TSC_E_NOMEM;
    }
}

} // extern "C"
