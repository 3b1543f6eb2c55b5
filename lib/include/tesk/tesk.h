/* The whole client library in one include, every layer from the error codes up to the
 * commands. */
#ifndef TESK_TESK_H
#define TESK_TESK_H

#include "tesk/commands.h"
#include "tesk/config.h"
#include "tesk/crypto.h"
#include "tesk/errors.h"
#include "tesk/framing.h"
#include "tesk/handle.h"
#include "tesk/net.h"
#include "tesk/parsers.h"
#include "tesk/records.h"
#include "tesk/session.h"
#include "tesk/status.h"
#include "tesk/text.h"

#endif
