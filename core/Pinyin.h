// IMCode: pinyin initials (or whole syllables) of a GBK text, with no
// dictionary outside the program.
#pragma once

#include <QByteArray>
#include <QString>

enum TIMCodeFlag {
    imWholeSyllable = 1,  // whole syllables (up to six letters) instead of initials
    imUnknownMark = 2,    // a double-byte character without a reading gives "?"
    imKeepAll = 4,        // keep every single-byte and full-width ASCII character
};

// Text in GBK bytes. Negative flags or a maximum of 0 or less give an empty result.
QString GetIMCode(const QByteArray& gbkText, int flags, int maxLength);
// The same for a text inside the program: it is turned into GBK first.
QString GetIMCode(const QString& text, int flags, int maxLength);
QString GetIMCode(const char* utf8Text, int flags, int maxLength);

// A person's name: the surname at its start (one character, or two such as
// 尉迟) reads as a surname where that differs from the character's common
// reading (曾 Z, 单 S, 万俟 M); every other character reads as in GetIMCode.
QString GetNameIMCode(const QString& name, int flags, int maxLength);

// Syllable of one GBK code (lower case, "v" for u-diaeresis), empty when it has none.
QString PinyinSyllable(unsigned char lead, unsigned char trail);
