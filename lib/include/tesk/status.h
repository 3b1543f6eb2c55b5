/* The status codes of the protocol that the library and the programs name. The bottom layer
 * beside the error codes: the parsers, the framing (whose header includes this one), the
 * session and the programs use them. */
#ifndef TESK_STATUS_H
#define TESK_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Below TSC_STATUS_REFUSED a request is done; from it on the server refused it. The statuses
 * from 302 on whose bodies the status-code parser table reads are named by what the body
 * carries. */
enum {
    TSC_STATUS_OK = 200,                  /* done without a body; the manager login accepted */
    TSC_STATUS_GREETING = 201,            /* the greeting of a new connection */
    TSC_STATUS_REFUSED = 300,             /* the first refusing status */
    TSC_STATUS_VERSION_DIFFERS = 302,     /* body: the application version (apl-version) */
    TSC_STATUS_UNKNOWN_COMMAND = 401,     /* body: the refused request command */
    TSC_STATUS_UNKNOWN_APPLICATION = 403, /* body: the application code (apl-code) */
    TSC_STATUS_UNKNOWN_OPTION = 404,      /* body: the option number */
    TSC_STATUS_NO_USED_OPTIONS = 405,     /* ENUMUSEDOPTS: the user holds nothing or is unknown */
    TSC_STATUS_USER_EXISTS = 406,         /* ADDUSER: the name exists already */
    TSC_STATUS_INVALID_MANAGER = 410,     /* //MLOGIN: not the manager's name */
    TSC_STATUS_INVALID_PASSWORD = 411,    /* //MLOGIN: wrong password */
    TSC_STATUS_MANAGER_EXISTS = 412,      /* //MLOGIN: a manager works on another terminal */
    TSC_STATUS_USER_RUNNING = 413,        /* REMOVEUSER: the user runs the application */
    TSC_STATUS_OPTION_FAILURES = 415,     /* UPDATEUSEROPTS: some options were not changed */
    TSC_STATUS_LICENCE_ERROR = 501,       /* the server cannot read its licence information */
    TSC_STATUS_KEYPOD_ERROR = 503         /* the same, reported for the KEYPOD itself */
};

/* 1 for the two statuses (501, 503) that say the server's licence information (its KEYPOD)
 * is broken, else 0. */
static inline int tsc_status_is_licence_error(int status) {
    return status == TSC_STATUS_LICENCE_ERROR || status == TSC_STATUS_KEYPOD_ERROR;
}

#ifdef __cplusplus
}
#endif

#endif
