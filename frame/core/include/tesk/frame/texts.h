// Numbered texts of both languages: the loader behind every visible string.
// A program's own text set is searched first, then the frame's set.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// One numbered text in both languages, as read from a strings.tsv table.
struct TextEntry {
    QString english;
    QString japanese;
};

// Parses one text table: UTF-8 lines "NUMBER<TAB>ENGLISH<TAB>JAPANESE", lines
// starting with '#' and blank lines ignored, escapes \n \t \\ decoded in both texts.
// A table may carry further languages: a comment line "# languages: en ja de ..." before
// its first text names the columns, and a line then has at most one more cell for each
// (a missing or empty cell is a text not yet translated). Only English and Japanese are
// read into *out.
// Fills *out (entries are added; a repeated number replaces the earlier one).
// Returns true on success; on a malformed line returns false, leaves the entries
// read so far in *out and, when error is not null, names the line in *error.
// out must not be null.
bool ParseTextTable(const QByteArray& data, QMap<unsigned, TextEntry>* out,
                    QString* error = nullptr);

// Chooses the language of every later LoadText (false: English, the default).
void SetTextLanguage(bool japanese);
bool TextLanguageIsJapanese();
// The same by code: "en", "ja" or a further language of the tables ("de"), any case.
// An empty code is English.
void SetTextLanguageCode(const QString& code);
QString TextLanguageCode(); // lower case

// The languages the program's set and the frame's set carry: "en", "ja", then the further
// languages their languages lines name (lower case). Loads the sets.
QStringList TextLanguages();

// Names the program's own text set ("teskmgrc", ...), compiled into the program by
// the CMake function tesk_add_texts(<target> <set>). An empty name (the default)
// leaves only the frame's set. Tables are (re)loaded on the next LoadText.
void SetProgramTextSet(const QString& set);
QString ProgramTextSet();

// The text with this number in the chosen language: the program's set is searched
// first, then the frame's set. A number found in neither gives an empty string.
// A Japanese text, or a further language's cell, that is empty falls back to the English
// one, as does every text of a set without a column for the chosen language.
QString LoadText(unsigned id);

// True when the number exists in the program's set or the frame's set.
bool HasText(unsigned id);

// Numbers of the frame's own texts (the rest of its set carries the system's numbers).
enum FrameTextId : unsigned {
    kTextAbout = 101,        // "&About..." entry of every main window
    kTextLegalWarning = 102, // warning paragraph of the version dialog
    kTextNoSockets = 104,    // "Cannot initialize Windows Socket."
    kTextErrorGeneral = 105,
    kTextErrorCommunicate = 106,
    kTextErrorRefused = 107,
    kTextErrorServer = 108,
    kTextErrorConfigInvalid = 109,
    kTextInvalidManager = 110,
    kTextInvalidPassword = 111,
    kTextManagerExists = 112,
    kTextUserExists = 114,
    kTextUserRunning = 115,
    kTextClose = 204, // closing button of the client manager's sheet
    kTextNotAdministrator = 904,
    kTextTitle = 57344,            // program title; each program's set defines it
    kTextVersionTitle = 60000,     // "Version Information"
    kTextAllRights = 60001,        // "All rights reserved."
    kTextOk = 60002,               // "OK"
    kTextMutexError = 60003,       // "ERROR: cannot create serial-mutex object. code=%1\n"
    kTextNoDisplay = 60004,        // "no display: %1 needs a graphical desktop, ..." (%1 program)
    kTextDisplayFailed = 60005,    // "no display: %1 cannot open a window on %2; ..." (%2 where)
    kTextWaitingForServer = 60010, // "Waiting for the licence server %1..." (%1 the server)
    kTextWaitSeconds = 60011,      // "%1 s" waited so far
    kTextCancel = 60012,           // "Cancel": ends a wait for the server
    kTextAboutButton = 60006, // "A&bout...": text 101 on a button, beside controls that take Alt+A
};
