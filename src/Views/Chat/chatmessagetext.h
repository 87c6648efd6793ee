#pragma once

#include <QString>

class QTextDocument;

// A chat message's text comes from outside. It is shown as written, except for a few inline tags
// that people type to stress a word: <b>, <i>, <u> (each with its closing tag) and <br>, all
// without attributes, and character entities (&amp;, &lt;, &#233;, &#xE9; and the like). Any other
// markup, tables, images and style sheets included, shows as the characters it is made of, so a
// message can neither load anything nor cost more than its length to lay out. Line feeds break
// lines.
//
// Every line, every change of format and every character costs its share of the layout, and a
// bubble is no place to read a long document: past these bounds line breaks become spaces, tags
// stop changing the format, and the rest of the text is left out behind an ellipsis. A line longer
// than a few hundred characters is also laid out as several paragraphs, since layout time grows
// faster than the length of a paragraph (a word longer than a line, many changes of format or
// direction, a long cluster of combining marks).
inline constexpr int kMaxLineBreaks = 400;
inline constexpr int kMaxFormatChanges = 200;
inline constexpr qsizetype kMaxShownCharacters = 4000;

void SetChatMessageText(QTextDocument& document, const QString& displayText);

// The same text as it reads without its tags: entities decoded, <br> and line feeds as line feeds.
QString ChatMessagePlainText(const QString& displayText);
