#pragma once

#include <QString>

class QTextDocument;

// A chat message's text comes from outside. It is shown as written, except for a few inline tags
// that people type to stress a word: <b>, <i>, <u> (each with its closing tag) and <br>, all
// without attributes, and character entities (&amp;, &lt;, &#233;, &#xE9; and the like). Any other
// markup, tables, images and style sheets included, shows as the characters it is made of, so a
// message can neither load anything nor cost more than its length to lay out. Line feeds break
// lines.
void SetChatMessageText(QTextDocument& document, const QString& displayText);

// The same text as it reads without its tags: entities decoded, <br> and line feeds as line feeds.
QString ChatMessagePlainText(const QString& displayText);
