#pragma once

#include <QPointF>
#include <QString>

class QTextLayout;

// A chat message's text comes from outside. It is shown as written, except for a few inline tags
// that people type to stress a word: <b>, <i>, <u> (each with its closing tag) and <br>, all
// without attributes, and character entities (&amp;, &lt;, &#233;, &#xE9; and the like). Any other
// markup, tables, images and style sheets included, shows as the characters it is made of, so a
// message can neither load anything nor cost more than its length to lay out. Line feeds break
// lines.
//
// Every change of format costs its share of the layout: past this bound tags stop changing the
// format (the text stays whole).
inline constexpr int kMaxFormatChanges = 200;

// A long message shows its first lines until the user asks for the rest: at most this many
// characters, or this many of the author's line breaks.
inline constexpr qsizetype kCollapsedCharacters = 600;
inline constexpr int kCollapsedLineBreaks = 12;

// Gives the layout the message's text and formats: the tags become formats, and the author's line
// breaks line separators (the message stays one paragraph, which costs less than a paragraph per
// line); nothing else breaks a line, the rest is wrapped by the layout. The layout's lines are left
// to the caller. `collapsed` keeps only the first lines, followed by an ellipsis; returns true when
// that left anything out.
bool SetChatMessageText(QTextLayout& layout, const QString& displayText, bool collapsed = false);

// Breaks the layout's text into lines `lineWidth` wide where the toolkit's word wrapping would
// (QTextOption::WrapAtWordBoundaryOrAnywhere: at the end of a word, or anywhere in a word longer
// than a line), one below the other from `topLeft`; returns the bottom of the last line.
qreal WrapChatMessage(QTextLayout& layout, qreal lineWidth, QPointF topLeft);

// True when the message is longer than its collapsed form (the view offers "Show more").
bool IsLongChatMessage(const QString& displayText);

// The same text as it reads without its tags: entities decoded, <br> and line feeds as line feeds.
QString ChatMessagePlainText(const QString& displayText, bool collapsed = false);
