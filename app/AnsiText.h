// Between the program's 8-bit text (system code page) and the Unicode text on screen,
// through the platform's conversion of code page 0 and no other table.
#pragma once

#include <QString>
#include <QSysInfo>
#include <string>

#include "platform/CodePages.h"

namespace ansitext {

// UTF-16 as QString holds it.
constexpr platform::TByteOrder NativeOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                                 ? platform::TByteOrder::LittleEndian
                                                 : platform::TByteOrder::BigEndian;

// `Text` as the screen shows it. Bytes the code page leaves undefined come out of the
// conversion as U+FFFD; they are shown as the "?" that a Save would write for them.
QString FromAnsi(const std::string& Text);
// Appends `Line` as the screen shows it, then one line break: straight into the string's
// own storage, each undefined byte made "?" while the line is in the cache.
void AppendLine(QString& Text, const std::string& Line);
// `Text` in the system code page; a character it lacks becomes "?".
std::string ToAnsi(QStringView Text);

}  // namespace ansitext
