// The information switches every program answers before its start sequence:
// "--version" and "--help" print to standard output and end the program, without a
// window and without a display.
#pragma once

#include <QString>
#include <QStringList>

#include "tesk/frame/language.h"

struct ToolProgram;

// Number of the help text in each program's own text set (the frame's set has none):
// the usage and the switches of that program.
inline constexpr unsigned kTextProgramHelp = 60100;

// For a text printed before Qt starts: chooses the language the start sequence would choose
// (the program's language variable, then VX_GLOBAL_LANGUAGE, then the system locale) and
// selects the program's text set and that language for LoadText. Returns the language.
LanguageRecord SelectStartTexts(const ToolProgram& program);

// The text an information switch prints, in the language the program would choose
// (its language variable, then VX_GLOBAL_LANGUAGE, then the system locale). Looks
// only at the first argument (after the program name):
//   "--version": the lines of the version dialog (product, description, version,
//                copyright, "All rights reserved."), one per line;
//   "--help":    text kTextProgramHelp of the program's set.
// Returns true and fills *text (not null) when the argument is one of these; false
// for any other argument, for none, and for "--help" in a program without a help
// text (such a program answers --help itself). Selects the texts as SelectStartTexts
// does, as a side effect; the start sequence selects them again.
bool InfoOptionText(const ToolProgram& program, const QStringList& arguments, QString* text);

// For main(), before any application object of Qt exists: when InfoOptionText
// answers argv[1], writes the text to standard output and returns 0 (the exit code);
// otherwise returns -1 and the program starts as usual.
int RunInfoOptions(const ToolProgram& program, int argc, char** argv);
