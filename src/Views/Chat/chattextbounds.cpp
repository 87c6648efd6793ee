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
    if (cut > 0 && text[cut - 1].isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + kEllipsis;
}

void SetElidedLabelText(QLabel* label, const QString& text, int width) {
    // The style sheet decides the font, and it is applied when the label is polished.
    label->ensurePolished();
    const int shownWidth = width < 0 ? label->width() : width;
    // Eliding shapes all it is given, and a row's preview is elided for every message received: no
    // character that shows is narrower than two pixels, so no more than that many can fit.
    QString line =
        BoundedText(text, qBound(qsizetype{16}, qsizetype{shownWidth} / 2 + 1, kMaxLabelCharacters));
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    // Each of these lays the label out and repaints it even when nothing changes, and a row's
    // preview is set for every message received.
    if (label->textFormat() != Qt::PlainText) {
        label->setTextFormat(Qt::PlainText);
    }
    if (label->wordWrap()) {
        label->setWordWrap(false);
    }
    label->setText(label->fontMetrics().elidedText(line, Qt::ElideRight, shownWidth));
}
