/*
 * Bounds text by character count before any font measuring, so that eliding to a pixel width works
 * on a short string however long the input is.
 */
#include "Views/Chat/chattextbounds.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

const QChar kEllipsis(0x2026);

}  // namespace

QString BoundedText(const QString& text, qsizetype maxCharacters) {
    if (text.size() <= maxCharacters) {
        return text;
    }
    qsizetype cut = maxCharacters;
    // With a limit of 256, a pair at positions 255 and 256 would lose its second half, so the cut
    // moves back to 255.
    if (cut > 0 && text[cut - 1].isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + kEllipsis;
}

void SetElidedLabelText(QLabel* label, const QString& text, int width) {
    QString line = BoundedText(text);
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // The style sheet decides the font, and it is applied when the label is polished.
    label->ensurePolished();
    label->setText(label->fontMetrics().elidedText(line, Qt::ElideRight, width < 0 ? label->width() : width));
}
