/* Error codes of the client library and their messages.
 * The lowest layer: every library call returns 0 or one of these negative codes. */
#ifndef TESK_ERRORS_H
#define TESK_ERRORS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of library operations. A failed operation returns the negation of a
 * row number of the error table; tsc_strerror() gives the row's message.
 * Plain int constants, usable in switch labels and int initialisers. */
#define TSC_OK 0
#define TSC_E_UNKNOWN (-10) /* "internal unknown error"; also wrong argument or state */
#define TSC_E_NOMEM (-11)   /* "not enough memory"; any failed allocation */
#define TSC_E_TRANSPORT                                                                            \
    (-12) /* transport cannot be set up on a connected socket (no message row) */
#define TSC_E_CONFIG_OPEN (-13)   /* "cannot open configure file" */
#define TSC_E_CONFIG_READ (-14)   /* "cannot read configure file" */
#define TSC_E_CONFIG_WRITE (-15)  /* "cannot write configure file" */
#define TSC_E_DIGEST (-16)        /* "message digest mismatch" */
#define TSC_E_REFUSED (-17)       /* "connection refused" */
#define TSC_E_STATUS_CODE (-18)   /* "invalid status code" */
#define TSC_E_STATUS_SEP (-19)    /* "invalid status separator character" */
#define TSC_E_STATUS_TEXT (-20)   /* "invalid status message" */
#define TSC_E_SOCK_READ (-21)     /* "cannot read socket" */
#define TSC_E_READ_TIMEOUT (-22)  /* "timeout at read client socket" */
#define TSC_E_SOCK_WRITE (-23)    /* "cannot write socket" */
#define TSC_E_WRITE_TIMEOUT (-24) /* "timeout at write client socket" */
#define TSC_E_EOF (-25)           /* "received EOF marker" */
#define TSC_E_SERVER (-26)        /* "server error" */
#define TSC_E_GREETING (-27)      /* "greeting message error" */
#define TSC_E_BAD_SESSION (-28)   /* "invalid session handle specified" */
#define TSC_E_BAD_BLOB (-29)      /* "invalid blob handle specified" */
#define TSC_E_BLOB_TYPE (-30)     /* "blob type mismatch" */
#define TSC_E_BAD_DATA (-31)      /* "invalid server data received" */

/* The message of an error code. A code and its negation give the same message;
 * a code without a row of the table (0, -1, -12, -99, ...) gives
 * "internal unknown error". Returns a pointer into the library's static table:
 * never null, never freed, safe from any thread. */
const char* tsc_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
