// What distinguishes one program of the suite for the frame: its profile, texts,
// language variable, instance guard and message table.
#pragma once

#include "tesk/frame/reports.h"

struct ToolProgram {
    const char* profileName;      // "TESKMGRC": settings profile, version product line
    const char* textSet;          // "teskmgrc": text set compiled in with tesk_add_texts
    const char* languageVariable; // "TESKMGRC_LANGUAGE"
    const char* mutexName;        // "Global\\TESKMGRC-Serial-Mutex"; null: no guard
    ReportTable reportTable;      // messages of the error reporters
};
