/* Management commands: one call per request of the protocol, each sending its request lines in
 * the open session, reading the answer and queueing it as a response record under the command
 * word; and the manager login. The top layer: builds on the session, the framing and the
 * records. */
#ifndef TESK_COMMANDS_H
#define TESK_COMMANDS_H

#include <stddef.h>
#include <stdint.h>

#include "tesk/framing.h" /* tsc_getresponse, for taking the answers */
#include "tesk/records.h"
#include "tesk/session.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every call returns 0 when the answer has been read and queued (whatever its status code: read
 * it with tsc_getresponse and tscp_response), or a negative code with nothing queued:
 *   -28 invalid session handle (checked first; nothing is sent);
 *   -10 a missing argument, or an argument that would change the protocol lines: a user or
 *       manager name holding a carriage return or a line feed, a manager name holding a tab,
 *       an option change with an unknown action code (nothing is sent);
 *   -11 no memory; the send and read codes of tsc_send / tsc_receive.
 * Option numbers are written "%05u", the number 0 as "0x%04X"; application codes "0x%08X". */

int tsc_enumapp(tsc_session* s);
int tsc_getappinfo(tsc_session* s, uint32_t apl_code);
int tsc_enumappopts(tsc_session* s, uint32_t apl_code);
int tsc_enumoptusers(tsc_session* s, uint32_t apl_code, uint16_t option_number);
/* One option-number line per entry of options[0..count-1], in order; -10 for null options or a
 * negative count. */
int tsc_enumoptcnts2(tsc_session* s, uint32_t apl_code, const uint16_t* options, int count);
int tsc_enumusers(tsc_session* s, uint32_t apl_code);
int tsc_enumusedopts(tsc_session* s, uint32_t apl_code, const char* user_name);
int tsc_reloptlease(tsc_session* s, uint32_t apl_code, long apl_version, const char* user_name,
                    uint16_t option_number);
int tsc_adduser(tsc_session* s, uint32_t apl_code, const char* user_name);
int tsc_removeuser(tsc_session* s, uint32_t apl_code, const char* user_name);
/* changes: an option changes record (type 11, tscb_new_optchanges); -29 when it is null or not a
 * record, -30 for another type. The record stays the caller's. */
int tsc_updateuseropts(tsc_session* s, uint32_t apl_code, const char* user_name,
                       const tsc_blob* changes);

/* Manager login: sends "//MLOGIN realm<TAB>name digest<TAB>password digest<TAB>manager name",
 * each digest the base64 of md5(login prefix, server address text, name or password), and
 * queues the answer under "//MLOGIN" (status 200: logged in). -10 for a null or empty manager
 * name or password. The library keeps no copy of the password or its digest: its own copies are
 * wiped as soon as the request has been sent. The caller wipes its own with tsc_wipe. */
int tsc_mlogin(tsc_session* s, const char* manager, const char* password);

/* Length of the login prefix shared with the server. */
#define TSC_LOGIN_PREFIX_LENGTH 7
/* Environment variable that replaces the built-in login prefix (exactly 7 characters, none of
 * them a control character; any other value is ignored). */
#define TSC_LOGIN_PREFIX_ENV "TESK_LOGIN_PREFIX"

/* The built-in login prefix (7 characters). Never null. */
const char* tsc_login_prefix_default(void);
/* The prefix in force: the one set with tsc_set_login_prefix, else a valid TESK_LOGIN_PREFIX,
 * else the built-in one. Never null; borrowed from the library. */
const char* tsc_login_prefix(void);
/* Sets the prefix for this process; null returns to the environment / built-in value. Returns
 * 0, or -10 when the text is not exactly 7 characters or holds a control character. */
int tsc_set_login_prefix(const char* prefix);

/* Overwrites n bytes at p with zeros in a way the compiler cannot drop (null accepted). */
void tsc_wipe(void* p, size_t n);
/* Overwrites a NUL-terminated text with zeros, up to its NUL (null accepted). */
void tsc_wipe_text(char* text);

#ifdef __cplusplus
}
#endif

#endif
