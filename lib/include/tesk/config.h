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
 * the "5221" line. The new content goes to a new file in the same folder that
 * replaces the old one only once everything was written and flushed, so a
 * failure leaves the old file as it was; the old file's permissions are kept.
 * Returns 0; TSC_E_CONFIG_OPEN (-13) when the new file cannot be created;
 * TSC_E_CONFIG_WRITE (-15) when a write, the flush or the replacement fails;
 * TSC_E_UNKNOWN (-10) for a null argument or a text holding a line end. */
int tsc_config_write(const char* path, const tsc_config* cfg);

#ifdef __cplusplus
}
#endif

#endif
