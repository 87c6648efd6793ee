#pragma once

#include <QString>

class QLabel;

// Names and messages come from outside and may be any length; a label lays out all of its text
// each time it paints. What a label shows is therefore cut first to a length it can show anyway.
inline constexpr qsizetype kMaxLabelCharacters = 256;

// At most `maxCharacters` characters of `text` (never half a surrogate pair), with an ellipsis
// when anything was cut.
QString BoundedText(const QString& text, qsizetype maxCharacters = kMaxLabelCharacters);

// Shows `text` as plain text on one line of `label`: line breaks and tabs become spaces, and what
// does not fit `width` (the label's own width when negative) ends in an ellipsis.
void SetElidedLabelText(QLabel* label, const QString& text, int width = -1);
