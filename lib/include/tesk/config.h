/* The client configuration file: where it is found, the record it is read into,
 * its defaults and its writer. Builds on the text utilities and the error codes; the session
 * opener and the programs use it. */
#ifndef TESK_CONFIG_H
#define TESK_CONFIG_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TSC_CONFIG_MAX_SERVERS = 4,   /* slot 0 the master, 1 to 3 the slaves */
    TSC_CONFIG_MASTER_SLOT = 0,   /* the slot of the master server */
    TSC_CONFIG_SLAVES = 3,        /* slave servers standing in for the master */
    TSC_CONFIG_SERVER_SIZE = 256, /* bytes of a server text, NUL included */
    TSC_CONFIG_PORT_SIZE = 64,    /* bytes of the port text, NUL included */
    TSC_CONFIG_LOG_SERVER_SIZE = 512,
    TSC_MODE_PLAIN = 5241 /* mode_5221 value selecting sessions without key exchange */
};

/* Default path of the configuration file, relative to the working directory. */
#define TSC_CONFIG_DEFAULT_PATH "./etc/quarvelc.conf"
/* The machine-wide setting file holding the line "client-config=PATH", and the
 * environment variable that names another file in its place. */
#define TSC_MACHINE_CONFIG_PATH "/etc/brumel/lumora-config"
#define TSC_MACHINE_CONFIG_ENV "TESK_MACHINE_CONFIG"

/* The client configuration record. Plain data owned by the caller; every text
 * is NUL-terminated within its field. */
typedef struct tsc_config {
    char servers[TSC_CONFIG_MAX_SERVERS]
                [TSC_CONFIG_SERVER_SIZE]; /* host names or addresses, file order */
    int server_count;                     /* slots filled from the file, 0 to 4 */
    int current_server;              /* slot of the last successful connection; -1 after a read */
    char port[TSC_CONFIG_PORT_SIZE]; /* service number or name */
    int keepalive;                   /* seconds between keep-alive requests */
    int rtimeout;                    /* receive time-out, seconds */
    int stimeout;                    /* send time-out, seconds */
    int loglevel;                    /* bit mask, carried and written back only */
    int mode_5221;  /* TSC_MODE_PLAIN: no key exchange; anything else: enciphered */
    int conn_retry; /* read and bounded only */
    int conn_timer; /* read and bounded only */
    char log_server[TSC_CONFIG_LOG_SERVER_SIZE]; /* read only, never written back */
} tsc_config;

/* The path of the configuration file: the value of "client-config" in the
 * machine-wide setting file (TESK_MACHINE_CONFIG, else /etc/brumel/lumora-config)
 * when that file, that value and a file under that path exist; otherwise
 * "./etc/quarvelc.conf". Never null. The text lives in thread-local storage of
 * the library and stays valid until the next call from the same thread. */
const char* tsc_config_locate(void);

/* Fill `cfg` from the file at `path`. The record is zeroed first and
 * current_server set to -1; after a successful read the defaults are applied.
 * Returns 0; TSC_E_CONFIG_OPEN (-13) when the file cannot be opened or is a
 * folder; TSC_E_CONFIG_READ (-14) when it holds no port line or a read fails
 * (the record then holds what was read, without defaults); TSC_E_NOMEM (-11);
 * TSC_E_UNKNOWN (-10) for a null argument. */
int tsc_config_read(const char* path, tsc_config* cfg);

/* Apply the defaults and bounds: current_server -1; keepalive <= 0 -> 20;
 * rtimeout, stimeout <= 0 -> 600; conn_retry outside 1..10 -> 4; conn_timer
 * outside 1..100 -> 25. Harmless on null. */
void tsc_config_defaults(tsc_config* cfg);

/* Write the file at `path` from `cfg`: the header block, the non-empty servers,
 * port, keepalive, rtimeout, stimeout, loglevel and, when mode_5221 is 5241,
 * the "5221" line. The whole text is built first, so a failure to build it
 * touches nothing.
 *
 * The path is opened as fopen(path, "w") opens it - same creation with mode
 * 0666 less the umask, same permission checks, and symbolic links followed by
 * the kernel alone (fs.protected_symlinks and fs.protected_regular apply) - but
 * without truncating, so the writer succeeds and refuses exactly where a plain
 * truncating writer does. A FIFO without a reader is refused rather than
 * waited for. Then:
 * - A regular file with one name is replaced: the new text goes to a new file
 *   with a short name of its own (".tsc-XXXXXX") in the same folder - through
 *   a symbolic link, the folder of the file the kernel reached - given the old
 *   file's owner, group, extended attributes (ACLs among them) and mode,
 *   flushed, and renamed over the old name; then the folder is flushed. A
 *   failure before the rename leaves the old file as it was.
 * - Where a replace would change what the file is, or is refused, the file is
 *   written in place: truncated, written, flushed. That is a file with more
 *   than one name, anything but a regular file (a device), a file whose owner,
 *   group, mode, attributes or flags the new file cannot be given (another
 *   user's file, a group the caller is not in), a folder the caller cannot
 *   read or create files in, and a rename that fails (a bind-mounted file,
 *   EBUSY or EXDEV; a sticky folder). A write beyond the file-size limit is
 *   refused before the file is touched; when a write fails all the same, the
 *   old content is written back when the caller may read it. Only a process
 *   killed during such a write can leave a cut-short file.
 * A file that this call created is removed again when the save fails.
 *
 * Returns 0; TSC_E_CONFIG_OPEN (-13) when the path cannot be opened for
 * writing; TSC_E_CONFIG_WRITE (-15) when a write, a flush or the final folder
 * flush fails (after the latter the new file is in place but may not be on
 * disk); TSC_E_NOMEM (-11); TSC_E_UNKNOWN (-10) for a null argument or a text
 * holding a line end. */
int tsc_config_write(const char* path, const tsc_config* cfg);

#ifdef __cplusplus
}
#endif

#endif
