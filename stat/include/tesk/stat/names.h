// teskstat's names as bytes: the server's names (applications, options, users), the hosts
// and the paths are kept as the bytes they came as, and those bytes alone go into requests
// and file opens. For people and for the command line they are written in one escape form
// that names every byte exactly, so that a name teskstat prints can be given back as an
// argument and reaches the same object:
//
//   \\            a backslash
//   \xHH          one byte of the name as the server keeps it (a byte that does not decode,
//                 a control character, or a character that would not come back as the same
//                 bytes)
//   \uHHHH        the character U+HHHH (\UHHHHHHHH beyond U+FFFF), in the server's text
//                 encoding (a direction or separator character, or one the output cannot
//                 hold)
//   anything else the character itself, in the server's text encoding
//
// A backslash that begins none of these stands for itself. With the automatic server
// encoding a character given on the command line keeps the bytes it was typed as.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "tesk/frame/encoding.h"
#include "tesk/stat/table.h"

namespace tesk::stat {

// The encoding of the text and CSV output and of the messages: the one of the user's
// locale (LC_CTYPE from the environment), UTF-8 in the C and POSIX locales. Read once by
// ChooseOutputEncoding (RunStat does it first); UTF-8 until then.
void ChooseOutputEncoding();
const CTextEncoding& OutputEncoding();
bool OutputIsUtf8();

// text in the output encoding; a character it cannot hold becomes '?' (names never hold
// one: NameText writes those as escapes).
QByteArray OutputBytes(const QString& text);

// The escape form of bytes that the encoding decodes (the server's names: ServerEncoding();
// hosts and paths: automatic), for the output encoding. Holds no control, direction or
// separator character.
QString NameText(QByteArrayView bytes, const CTextEncoding& encoding = ServerEncoding());

// The bytes an argument in the escape form names (the argument as the command line gave
// it, in the output encoding). nullopt when a character of it cannot be written in the
// encoding, or when it names a NUL byte.
std::optional<QByteArray> NameBytes(QByteArrayView argument,
                                    const CTextEncoding& encoding = ServerEncoding());

// An argument as the command line gave it, for a message: its text (bytes that do not
// decode as \xHH), control and direction characters escaped as in the text table.
QString ArgumentText(QByteArrayView argument);

// A cell of a name: the text the encoding shows for JSON (valid UTF-8, undecodable bytes as
// the display seam shows them), the escape form for the text table and CSV, and the bytes
// themselves when the text does not carry them exactly (JSON adds "<key>_hex" then).
Cell NameCell(QByteArrayView bytes, const CTextEncoding& encoding = ServerEncoding());

} // namespace tesk::stat
