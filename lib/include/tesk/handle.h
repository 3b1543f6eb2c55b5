/* The session handle as callers see it: an opaque record that starts with a tag. Sits above the
 * transport; the framing and the session headers both include it, so that the exchange calls
 * can name the handle without the session's open and close calls. */
#ifndef TESK_HANDLE_H
#define TESK_HANDLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The session handle. Opaque: created by tsc_open / tsc_open_host, freed by tsc_close /
 * tsc_abort. Owned by the caller that opened it and used from one thread at a time. */
typedef struct tsc_session tsc_session;

/* The 14 characters at the start of every handle (no NUL). */
#define TSC_SESSION_TAG "TESKLIB5221SEC"

/* 1 when s carries the tag and a usable transport, else 0 (null accepted). */
int tsc_session_valid(const tsc_session* s);

#ifdef __cplusplus
}
#endif

#endif
