// The whole application frame in one include.
#pragma once

#include "tesk/frame/counters.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/exchange.h"
#include "tesk/frame/imagelist.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/instance.h"
#include "tesk/frame/language.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/operation.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"
#include "tesk/frame/toolcore.h"
#include "tesk/frame/version.h"
