/* The whole client library in one include: every layer whose header is present. */
#ifndef TESK_TESK_H
#define TESK_TESK_H

#include "tesk/config.h"
#include "tesk/errors.h"
#include "tesk/text.h"
#if __has_include("tesk/crypto.h")
#include "tesk/crypto.h"
#endif
#if __has_include("tesk/net.h")
#include "tesk/net.h"
#endif
#if __has_include("tesk/framing.h")
#include "tesk/framing.h"
#endif
#if __has_include("tesk/session.h")
#include "tesk/session.h"
#endif
#if __has_include("tesk/records.h")
#include "tesk/records.h"
#endif
#if __has_include("tesk/parsers.h")
#include "tesk/parsers.h"
#endif
#if __has_include("tesk/commands.h")
#include "tesk/commands.h"
#endif

#endif
