#include "Views/Chat/chatmessagetext.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <array>
#include <optional>

namespace {

enum class Tag { None, Bold, Italic, Underline, Break };

struct TagMatch {
    Tag tag = Tag::None;
    bool closing = false;
    qsizetype length = 0;
};

bool IsSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// One of the allowed tags starting at `at` (which holds '<'), or Tag::None.
TagMatch MatchTag(QStringView text, qsizetype at) {
    TagMatch match;
    qsizetype i = at + 1;
    const qsizetype size = text.size();
    if (i < size && text[i] == QLatin1Char('/')) {
        match.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < size && i - nameStart < 3 && text[i].isLetter() && text[i].unicode() < 0x80) {
        ++i;
    }
    const QStringView name = text.mid(nameStart, i - nameStart);
    Tag tag = Tag::None;
    if (name.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0) {
        tag = Tag::Bold;
    } else if (name.compare(QLatin1String("i"), Qt::CaseInsensitive) == 0) {
        tag = Tag::Italic;
    } else if (name.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0) {
        tag = Tag::Underline;
    } else if (name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0) {
        tag = Tag::Break;
    }
    if (tag == Tag::None) {
        return {};
    }
    // A few spaces and, for <br>, the self-closing slash; nothing else may stand in the tag.
    const qsizetype spacesStart = i;
    while (i < size && IsSpace(text[i]) && i - spacesStart < 8) {
        ++i;
    }
    if (tag == Tag::Break && !match.closing && i < size && text[i] == QLatin1Char('/')) {
        ++i;
    }
    if (i >= size || text[i] != QLatin1Char('>')) {
        return {};
    }
    match.tag = tag;
    match.length = i + 1 - at;
    return match;
}

struct EntityMatch {
    char32_t codePoint = 0;
    qsizetype length = 0;
};

// A character entity starting at `at` (which holds '&'); length 0 when there is none.
EntityMatch MatchEntity(QStringView text, qsizetype at) {
    constexpr qsizetype kLongestEntity = 10;  // "&#x10FFFF;"
    const QStringView rest = text.mid(at, qMin<qsizetype>(kLongestEntity, text.size() - at));
    const qsizetype end = rest.indexOf(QLatin1Char(';'));
    if (end < 2) {
        return {};
    }
    const QStringView body = rest.mid(1, end - 1);
    char32_t codePoint = 0;
    if (body.startsWith(QLatin1Char('#'))) {
        const bool hex = body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X'));
        const QStringView digits = body.mid(hex ? 2 : 1);
        if (digits.isEmpty()) {
            return {};
        }
        bool ok = false;
        const uint value = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return {};
        }
        codePoint = value;
    } else {
        static constexpr std::array<std::pair<const char*, char32_t>, 6> kNamed{
            {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", 0xA0}}};
        for (const auto& [name, value] : kNamed) {
            if (body == QLatin1String(name)) {
                codePoint = value;
            }
        }
    }
    // Control characters other than the line feed and the tab would be drawn as nothing or as
    // boxes: such an entity stays as written.
    if (codePoint == 0 || (codePoint < 0x20 && codePoint != U'\n' && codePoint != U'\t') ||
        (codePoint >= 0x7F && codePoint < 0xA0)) {
        return {};
    }
    return {codePoint, end + 1};
}

// Walks the text once and hands out runs of text that share one format, and the line breaks the
// author wrote. With `collapsed`, it stops after the first lines (kCollapsedCharacters characters
// shown or kCollapsedLineBreaks breaks, whichever comes first), ends with an ellipsis and returns
// true when anything was left out.
template <typename OnRun, typename OnBreak>
bool ScanChatMessage(QStringView text, bool collapsed, OnRun onRun, OnBreak onBreak) {
    int bold = 0;
    int italic = 0;
    int underline = 0;
    QString run;
    qsizetype shown = 0;
    int lineBreaks = 0;
    int formatChanges = 0;
    const auto flush = [&] {
        if (!run.isEmpty()) {
            onRun(run, bold > 0, italic > 0, underline > 0);
            run.clear();
        }
    };
    const auto append = [&](QChar c) {
        ++shown;
        run.append(c);
    };
    const auto depthOf = [&](Tag tag) -> int& {
        return tag == Tag::Bold ? bold : (tag == Tag::Italic ? italic : underline);
    };
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool cut = false;
    const auto writtenBreak = [&] {
        ++lineBreaks;
        flush();
        onBreak();
    };
    while (i < size) {
        const QChar c = text[i];
        // Never between the halves of a surrogate pair.
        if (collapsed && !c.isLowSurrogate() &&
            (shown >= kCollapsedCharacters || lineBreaks >= kCollapsedLineBreaks)) {
            cut = true;
            break;
        }
        if (c == QLatin1Char('<')) {
            const TagMatch tag = MatchTag(text, i);
            if (tag.tag == Tag::Break) {
                writtenBreak();
                i += tag.length;
                continue;
            }
            if (tag.tag != Tag::None) {
                int& depth = depthOf(tag.tag);
                const bool wasOn = depth > 0;
                // An unmatched closing tag changes nothing.
                depth = tag.closing ? qMax(0, depth - 1) : depth + 1;
                if (wasOn != (depth > 0) && ++formatChanges > kMaxFormatChanges) {
                    // The format stays as it is from here on.
                    depth = wasOn ? 1 : 0;
                } else if (wasOn != (depth > 0)) {
                    // Flush with the format the run had before this tag.
                    depth = wasOn ? 1 : 0;
                    flush();
                    depth = wasOn ? 0 : 1;
                }
                i += tag.length;
                continue;
            }
        } else if (c == QLatin1Char('&')) {
            const EntityMatch entity = MatchEntity(text, i);
            if (entity.length > 0) {
                if (entity.codePoint == U'\n') {
                    writtenBreak();
                } else {
                    const char32_t codePoint = entity.codePoint;
                    for (const QChar unit : QString::fromUcs4(&codePoint, 1)) {
                        append(unit);
                    }
                }
                i += entity.length;
                continue;
            }
        } else if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            writtenBreak();
            ++i;
            continue;
        } else if (c == QLatin1Char('\r')) {
            ++i;
            continue;
        }
        append(c);
        ++i;
    }
    if (cut) {
        run.append(QChar(0x2026));
    }
    flush();
    return cut;
}

// Letters in a row with no space between them, past which a line may be laid out breaking
// anywhere (see WrapChatMessage).
constexpr qsizetype kUnbrokenRun = 64;

bool HasUnbrokenRun(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar::LineSeparator) {
            run = 0;
        } else if (++run > kUnbrokenRun) {
            return true;
        }
    }
    return false;
}

// Besides where the line breaking rules let a word end, the toolkit ends a line after any space
// but a no-break one, even where the rules do not allow it (before "!" or ")"). True when
// [from, to) holds such a space.
bool HasBreakingSpace(const QString& text, qsizetype from, qsizetype to) {
    for (qsizetype i = qMax<qsizetype>(0, from); i < qMin(to, text.size()); ++i) {
        if (text[i].isSpace() && text[i].decompositionTag() != QChar::NoBreak) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SetChatMessageText(QTextLayout& layout, const QString& displayText, bool collapsed) {
    QString text;
    text.reserve(qMin(displayText.size(), collapsed ? kCollapsedCharacters + 1 : displayText.size()));
    QList<QTextLayout::FormatRange> formats;
    const bool cut = ScanChatMessage(
        displayText, collapsed,
        [&text, &formats](const QString& run, bool bold, bool italic, bool underline) {
            if (bold || italic || underline) {
                QTextLayout::FormatRange range;
                range.start = static_cast<int>(text.size());
                range.length = static_cast<int>(run.size());
                if (bold) {
                    range.format.setFontWeight(QFont::Bold);
                }
                range.format.setFontItalic(italic);
                range.format.setFontUnderline(underline);
                formats.append(range);
            }
            text += run;
        },
        [&text] { text += QChar::LineSeparator; });
    layout.setText(text);
    layout.setFormats(formats);
    return cut;
}

qreal WrapChatMessage(QTextLayout& layout, qreal lineWidth, QPointF topLeft) {
    QTextOption wordsOption = layout.textOption();
    wordsOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextOption anywhereOption = wordsOption;
    anywhereOption.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(wordsOption);
    // A line that starts in a long run of letters with no place to break a word (one long word,
    // 32 KB of quote marks) is broken anywhere anyway; asked to look for a word's end first, the
    // toolkit searches the rest of the run for every line, which grows with the square of the
    // run's length. Such a line is laid out breaking anywhere, and laid out again as usual in the
    // rare case that it reached past the next place a word may end: the lines come out the same.
    const QString text = layout.text();
    const bool longRun = HasUnbrokenRun(text);
    std::optional<QTextBoundaryFinder> wordEnds;
    qsizetype lineStart = 0;
    qreal y = topLeft.y();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        qsizetype nextWordEnd = 0;
        if (longRun) {
            if (!wordEnds) {
                wordEnds.emplace(QTextBoundaryFinder::Line, text);
            }
            wordEnds->setPosition(lineStart);
            nextWordEnd = wordEnds->toNextBoundary();
        }
        if (longRun && (nextWordEnd < 0 || nextWordEnd - lineStart > kUnbrokenRun) &&
            !HasBreakingSpace(text, lineStart, lineStart + kUnbrokenRun)) {
            layout.setTextOption(anywhereOption);
            line.setLineWidth(lineWidth);
            layout.setTextOption(wordsOption);
            // A line that ends just after a space or where a word may end is the same either way.
            const qsizetype lineEnd = line.textStart() + line.textLength();
            if ((nextWordEnd >= 0 && lineEnd > nextWordEnd) ||
                HasBreakingSpace(text, lineStart, lineEnd - 1)) {
                line.setLineWidth(lineWidth);
            }
        } else {
            line.setLineWidth(lineWidth);
        }
        line.setPosition(QPointF(topLeft.x(), y));
        y += line.height();
        lineStart = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return y;
}

bool IsLongChatMessage(const QString& displayText) {
    // Most messages are short: with no more characters than are shown and fewer places that could
    // break a line than are shown, there is nothing to cut, and nothing to scan for.
    if (displayText.size() <= kCollapsedCharacters) {
        int breaks = 0;
        for (const QChar c : displayText) {
            breaks += (c == QLatin1Char('\n') || c == QLatin1Char('<') || c == QLatin1Char('&') ||
                       c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                          ? 1
                          : 0;
        }
        if (breaks < kCollapsedLineBreaks) {
            return false;
        }
    }
    // Stops at the cut: bounded however long the text.
    return ScanChatMessage(
        displayText, true, [](const QString&, bool, bool, bool) {}, [] {});
}

QString ChatMessagePlainText(const QString& displayText, bool collapsed) {
    QString plain;
    plain.reserve(qMin(displayText.size(), collapsed ? kCollapsedCharacters + 1 : displayText.size()));
    ScanChatMessage(
        displayText, collapsed, [&plain](const QString& run, bool, bool, bool) { plain += run; },
        [&plain] { plain += QLatin1Char('\n'); });
    return plain;
}
