/*
 * Checks the chat views from the outside, by painting into images, measuring rows, sending clicks
 * and keys, and reading model roles. The first half drives the message delegate and its text
 * layout and compares them with an independent reference: a delegate that has measured nothing
 * yet, or the toolkit's own document or word wrapping. The second half feeds conversations and
 * specialists to their models and reads back what rows, header and dialog show. Part of the
 * measuring, layout and repainting is put off to the event loop, so such tests wait until nothing
 * is pending before they compare.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QTranslator>
#include <QUrl>

#include "fakes/waitfor.h"
#include "fifoprobe.h"

#include "Entities/Chat/conversation.h"
#include "Entities/timeparse.h"
#include "Views/Chat/buildinitials.h"
#include "Views/Chat/chatheaderwidget.h"
#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/chatmessageitem.h"
#include "Views/Chat/chatmessagelistview.h"
#include "Views/Chat/chatmessagetext.h"
#include "Views/Chat/chattextbounds.h"
#include "Views/Chat/conversationitemdelegate.h"
#include "Views/Chat/conversationlistmodel.h"
#include "Views/Chat/conversationlistview.h"
#include "Views/Chat/specialistinfodialog.h"
#include "Views/Chat/specialistmodel.h"

using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::TimeParse;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::entities::chat::UserChat;

namespace {

// The program's English catalogue, for the texts the widgets translate.
class EnglishCatalogue {
public:
    // Declare this before the widgets or models under test: it is then destroyed after them, and
    // the texts stay available for their whole life.
    EnglishCatalogue() {
        loaded_ = translator_.load(QStringLiteral(":/i18n/tavero_en.qm"));
        QCoreApplication::installTranslator(&translator_);
    }
    ~EnglishCatalogue() { QCoreApplication::removeTranslator(&translator_); }
    // A failed load shows only here. Tests can assert it first, so a missing catalogue is reported
    // as such and not as a wrong text.
    bool loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

// Looks a child up by object name and type. A missing one is reported by name, but null is still
// returned, so callers that use the result at once rely on the name being right.
template <typename T>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

}  // namespace

// ---- Message bubbles ----

class ChatMessageDelegateTest : public testing::Test {
protected:
    static constexpr int kRowWidth = 400;
    static constexpr int kRowHeight = 120;

    // The direction travels as the word "Sent" or "Received" in a role of its own, next to the
    // text in the display role. The model takes ownership of the item.
    void AddRow(const QString& text, bool sent) {
        auto* item = new QStandardItem(text);
        item->setData(QLatin1String(sent ? "Sent" : "Received"), ChatMessageDelegate::kDirectionRole);
        model.appendRow(item);
    }

    // No font is set here, so measuring and painting use the application's font, which some tests
    // use for their reference too.
    QStyleOptionViewItem Option(int top = 0) const {
        QStyleOptionViewItem option;
        option.rect = QRect(0, top, kRowWidth, kRowHeight);
        return option;
    }

    // Paints one row onto a transparent image, the row starting a little below the image's top so
    // that antialiased edges are not cut off.
    QImage Paint(int row) {
        // 160 pixels high: the row's 120 and 20 spare ones above and below.
        QImage image(kRowWidth, kRowHeight + 2 * kTop, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        delegate.paint(&painter, Option(kTop), model.index(row, 0));
        return image;
    }
    // Also the y position at which a painted row starts, so positions read from an image are 20
    // larger than those inside the row.
    static constexpr int kTop = 20;

    // The box of every pixel the paint touched.
    static QRect Ink(const QImage& image) {
        // Starts as a null rectangle, which a union ignores, so the first touched pixel sets the
        // box. An untouched image gives back the null rectangle.
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) != 0) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return box;
    }

    static int CountPixels(const QImage& image, const std::function<bool(QRgb)>& wanted) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // pixel() undoes the premultiplication of the image format, so the predicate sees
                // the colour as it was painted together with its alpha.
                count += wanted(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    // The delegate is kept for the whole test, so whatever it remembers from one row could show in
    // the next; several tests depend on that.
    QStandardItemModel model;
    ChatMessageDelegate delegate;
};

TEST_F(ChatMessageDelegateTest, FirstRowIsTenPixelsTallerAndItsBubbleTenPixelsLower) {
    AddRow(QStringLiteral("same text"), false);
    AddRow(QStringLiteral("same text"), false);
    const QSize first = delegate.sizeHint(Option(), model.index(0, 0));
    const QSize second = delegate.sizeHint(Option(), model.index(1, 0));
    EXPECT_EQ(first.height(), second.height() + 10);
    EXPECT_EQ(first.width(), second.width());
    // Both rows are painted at the same place in their images, so the 10 pixels lie inside the
    // first row, above its bubble.
    EXPECT_EQ(Ink(Paint(0)).top(), Ink(Paint(1)).top() + 10);
}

TEST_F(ChatMessageDelegateTest, SentAndReceivedBubblesAreFullWidthAndMirroredInPlace) {
    AddRow(QStringLiteral("x"), false);  // row 0 carries the extra margin: compare rows 1 and 2
    AddRow(QStringLiteral("short"), false);
    AddRow(QStringLiteral("short"), true);
    AddRow(QStringLiteral("a much longer message than the other"), true);
    const QRect received = Ink(Paint(1));
    const QRect sent = Ink(Paint(2));
    const QRect longer = Ink(Paint(3));
    const int textWidth = static_cast<int>(delegate.TextWidth(kRowWidth));  // 0.7 * 400 - 30 = 250

    EXPECT_EQ(textWidth, 250);
    EXPECT_NEAR(received.left(), 10, 1);
    // Adds up to 270: 10 for the pointer, 250 for the text and 5 on either side of it. The
    // tolerances allow for softened edges.
    EXPECT_NEAR(received.width(), 10 + 5 + textWidth + 5, 2);
    EXPECT_NEAR(sent.width(), received.width(), 1);
    // A longer message must not widen the bubble; its width comes from the row alone.
    EXPECT_NEAR(longer.width(), sent.width(), 1);
    // The pointer's tip ends one pointer width short of the row's right edge.
    EXPECT_NEAR(sent.right() + 1, kRowWidth - 10, 1);
    // Turned by half a turn: the received pointer is at the bottom-left, the sent one top-right.
    const QImage receivedImage = Paint(1);
    const QImage sentImage = Paint(2);
    // Probes one pixel inside two corners of the ink. The one with the pointer must be painted,
    // while the opposite one on the same side stays empty.
    EXPECT_NE(qAlpha(receivedImage.pixel(received.left() + 1, received.bottom() - 1)), 0);
    EXPECT_EQ(qAlpha(receivedImage.pixel(received.left() + 1, received.top() + 1)), 0);
    EXPECT_NE(qAlpha(sentImage.pixel(sent.right() - 1, sent.top() + 1)), 0);
    EXPECT_EQ(qAlpha(sentImage.pixel(sent.right() - 1, sent.bottom() - 1)), 0);
}

TEST_F(ChatMessageDelegateTest, MarkupIsRenderedAndLineFeedsBreakLines) {
    AddRow(QStringLiteral("x"), false);
    AddRow(QStringLiteral("WWWW"), false);
    AddRow(QStringLiteral("<b>WWWW</b>"), false);
    AddRow(QStringLiteral("WWWW\nWWWW"), false);
    // The bubble's fill is faint and the letters are solid, so half opacity separates the two.
    const auto textInk = [](QRgb pixel) { return qAlpha(pixel) > 128; };
    const int plain = CountPixels(Paint(1), textInk);
    const int bold = CountPixels(Paint(2), textInk);
    EXPECT_GT(plain, 0);
    EXPECT_GT(bold, plain * 11 / 10) << "the tags are not shown as text and make the letters heavier";

    const int oneLine = delegate.sizeHint(Option(), model.index(1, 0)).height();
    const int twoLines = delegate.sizeHint(Option(), model.index(3, 0)).height();
    const int lineHeight = QFontMetrics(QApplication::font()).lineSpacing();
    // One line feed must cost one line of text and nothing else, give or take the rounding of font
    // heights.
    EXPECT_NEAR(twoLines - oneLine, lineHeight, 3);
}

TEST_F(ChatMessageDelegateTest, RowsAreAsWideAsTheViewAndLongWordsWrap) {
    AddRow(QStringLiteral("x"), false);
    AddRow(QStringLiteral("hi"), false);
    AddRow(QString(400, QLatin1Char('a')), false);  // one word longer than a line: broken anywhere
    const QSize shortSize = delegate.sizeHint(Option(), model.index(1, 0));
    const QSize longSize = delegate.sizeHint(Option(), model.index(2, 0));
    // The list view measures a row again at the width of its widest row: every row is that wide.
    EXPECT_EQ(shortSize.width(), kRowWidth);
    EXPECT_EQ(longSize.width(), kRowWidth);
    // 400 letters do not fit 250 pixels, so the word must run over several lines. Without breaking
    // inside it, the row would stay one line tall.
    EXPECT_GT(longSize.height(), shortSize.height() * 2);
}

TEST_F(ChatMessageDelegateTest, EachRowIsMeasuredAsIfAloneWhateverWasMeasuredBefore) {
    // One document is reused for every measurement: nothing of the message before may show in
    // the size of the next (longer, shorter, other formats, other widths).
    const QStringList texts{QString(400, QLatin1Char('a')),         QStringLiteral("hi"),
                            QStringLiteral("<b>WWWW</b> <i>x</i>"), QStringLiteral("one\ntwo\nthree"),
                            QStringLiteral("&#233;&lt;"),           QStringLiteral("x")};
    for (const QString& text : texts) {
        AddRow(text, false);
    }
    // Takes the delegate as an argument, so the reused one and the new one are asked in exactly
    // the same way.
    const auto sizeAt = [this](ChatMessageDelegate& measuring, int row, int width) {
        QStyleOptionViewItem option = Option();
        option.rect.setWidth(width);
        return measuring.sizeHint(option, model.index(row, 0));
    };
    // The second pass repeats the texts at 200 pixels, when the shared delegate has already met
    // them at 400. A size remembered without its width would show here.
    for (const int width : {kRowWidth, kRowWidth / 2}) {
        for (int row = 0; row < texts.size(); ++row) {
            // A new delegate for one single measurement has nothing to remember, which makes its
            // answer the reference.
            ChatMessageDelegate alone;
            const QSize expected = sizeAt(alone, row, width);
            EXPECT_EQ(sizeAt(delegate, row, width), expected) << texts[row].toStdString() << " at " << width;
        }
    }
}

TEST(ChatMessageDelegateBurstTest, LongConversationSettlesOnExactSizes) {
    QListView view;
    view.resize(435, 440);
    // In this mode the view lays its rows out again when its own width changes, as it does when a
    // scroll bar appears.
    view.setResizeMode(QListView::Adjust);
    view.setWordWrap(true);
    QStandardItemModel model;
    ChatMessageDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    QList<QStandardItem*> rows;
    for (int i = 0; i < 600; ++i) {
        auto* item = new QStandardItem(
            QStringLiteral("03:07 PM\nmessage %1 %2").arg(i).arg(QString(i % 170, QLatin1Char('w'))));
        item->setData(QLatin1String(i % 2 == 0 ? "Sent" : "Received"), ChatMessageDelegate::kDirectionRole);
        rows.append(item);
    }
    // All 600 rows arrive in one insertion, so the view gets one large batch and not 600 small
    // ones.
    model.invisibleRootItem()->appendRows(rows);
    // Scrolling to the end first carries out the pending layout, which asks the delegate for the
    // sizes of the rows.
    view.scrollToBottom();
    // More rows than are measured on the spot: the rest are measured while the event loop idles.
    EXPECT_TRUE(delegate.HasPendingMeasures());

    QElapsedTimer deadline;
    deadline.start();
    // The limit of 60 seconds turns a measurement that never finishes into a failed assertion and
    // not a hanging test.
    while (delegate.HasPendingMeasures() && deadline.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(delegate.HasPendingMeasures());

    // The view lays out again after the last measurement (a queued call); it then holds the exact
    // sizes: laying out once more changes nothing.
    QApplication::processEvents();
    QList<QSize> settled;
    for (int row = 0; row < model.rowCount(); ++row) {
        settled << view.visualRect(model.index(row, 0)).size();
    }
    // Forces a layout from nothing. If a row had been left with an estimated height, its size
    // would change now.
    view.doItemsLayout();
    for (int row = 0; row < model.rowCount(); ++row) {
        // Stops at the first difference, since one wrong row would otherwise bring hundreds of
        // further messages.
        ASSERT_EQ(view.visualRect(model.index(row, 0)).size(), settled[row]) << row;
    }
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, view.viewport()->width(), 50);
    // A sample of 17 rows, from 0 to 592, as measuring every row anew would take long.
    for (int row = 0; row < model.rowCount(); row += 37) {
        ChatMessageDelegate fresh;  // measures on the spot
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(delegate.sizeHint(option, index), fresh.sizeHint(option, index)) << row;
    }
}

// ---- Row sizes kept between layouts ----

// The message view keeps each row's size until the row changes, moves or the width does. After
// each change every row must be as tall as a delegate that never measured anything finds it.
struct RowSizeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Runs on a view that has already measured and drawn its 30 rows, so anything kept from before
    // the change can go stale.
    std::function<void(ChatMessageListView&, QStandardItemModel&)> change;
};

// Builds the item through the message class, so a row's text has the form the program gives it.
// The time is the number in minutes after the clock's start, which makes the same number give the
// same row on any run.
QStandardItem* MessageRowItem(int number, bool sent, int letters) {
    tavero::orv::entities::chat::ChatMessage message(
        "message " + std::to_string(number) + " " + std::string(static_cast<std::size_t>(letters), 'w'), "u",
        "Der Irada", "t", ChatTimePoint(std::chrono::minutes(number)), sent);
    // Rows 0, 4, 8 and so on ask for their date, so the rows differ in more than the length of
    // their text.
    message.SetShowDate(number % 4 == 0);
    message.AddMomentToMessage();
    // The caller gets an item without an owner and has to hand it to a model.
    return new ChatMessageItem(message, QStringLiteral("Der Irada"));
}

// Rows 5 and 20 are long messages with a "Show more" control.
constexpr int kLongRow = 5;
constexpr int kOtherLongRow = 20;

// Spreads the lengths without chance: number 3 gives 111 letters, 4 gives 148 and 6 gives 222 -
// 160 = 62, while 5 and 20 get 900. Numbers that are multiples of 3 are sent messages.
QStandardItem* NumberedRow(int number) {
    const bool isLong = number == kLongRow || number == kOtherLongRow;
    return MessageRowItem(number, number % 3 == 0, isLong ? 900 : (number * 37) % 160);
}

class ChatRowSizeTest : public testing::TestWithParam<RowSizeCase> {
protected:
    void SetUp() override {
        view.setResizeMode(QListView::Adjust);
        view.setWordWrap(true);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        // Too low for 30 rows, so most of them have to be scrolled to before they are drawn.
        view.resize(435, 300);
        for (int i = 0; i < 30; ++i) {
            model.appendRow(NumberedRow(i));
        }
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // A failure inside Settle ends only that function, but it still counts as fatal and keeps
        // the test body from running.
        Settle();
        // Every row measured and drawn once before the change.
        for (int row = 0; row < model.rowCount(); ++row) {
            // Painting a row may make the view or the delegate keep something about it. Visiting
            // all rows makes sure there is something to go stale when the change comes.
            view.scrollTo(model.index(row, 0));
            view.viewport()->grab();
        }
    }

    void Settle() {
        // Both conditions are checked together, because finished measurements lead to another
        // layout and a layout can ask for new measurements.
        ASSERT_TRUE(WaitFor([&] { return !view.HasPendingLayout() && !delegate.HasPendingMeasures(); }));
        // Runs the calls that were queued when the last measurement ended.
        QApplication::processEvents();
    }

    // Members are destroyed from the bottom up, so the view goes first and never points at a model
    // or delegate that is gone.
    QStandardItemModel model;
    ChatMessageDelegate delegate;
    ChatMessageListView view;
};

TEST_P(ChatRowSizeTest, EveryRowIsAsTallAsFreshlyMeasuredAfterTheChange) {
    GetParam().change(view, model);
    Settle();
    view.viewport()->grab();
    ChatMessageDelegate fresh;
    QStyleOptionViewItem option;
    // The new delegate has to measure in the view's current font, which one of the cases changes.
    option.font = view.font();
    // The viewport's width is used, not the view's, because frame and scroll bar take their share.
    // The height of 50 is only a filler.
    option.rect = QRect(0, 0, view.viewport()->width(), 50);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // On a failure the message also prints what the view's own delegate says. If that agrees
        // with the new delegate, the view kept an old size; if not, the delegate did.
        EXPECT_EQ(view.visualRect(index).height(), fresh.sizeHint(option, index).height())
            << "row " << row << " w " << view.visualRect(index).width() << " vp " << view.viewport()->width()
            << " own " << delegate.sizeHint(option, index).height();
    }
    // Laying out from scratch changes nothing either.
    QList<QRect> rects;
    for (int row = 0; row < model.rowCount(); ++row) {
        rects << view.visualRect(model.index(row, 0));
    }
    view.doItemsLayout();
    for (int row = 0; row < model.rowCount(); ++row) {
        // Compares position as well as size, so an error in one height would also show in the rows
        // below it.
        EXPECT_EQ(view.visualRect(model.index(row, 0)), rects[row]) << "row " << row;
    }
}

// Each case is one way in which a kept size can become wrong: the row itself, its place, the width
// or the font. Place matters because the row at the top is 10 pixels taller, so inserting above it
// or removing it changes a neighbour whose text is untouched.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChatRowSizeTest,
    testing::Values(
        RowSizeCase{"RowsAppendedOneByOne",
                    [](ChatMessageListView&, QStandardItemModel& model) {
                        for (int i = 30; i < 60; ++i) {
                            model.appendRow(NumberedRow(i));
                            // Letting events run after a row gives the view the chance to lay out
                            // in between, where one burst would be handled together.
                            QApplication::processEvents();
                        }
                    }},
        RowSizeCase{"Narrower",
                    [](ChatMessageListView& view, QStandardItemModel&) { view.resize(300, view.height()); }},
        RowSizeCase{"TextChangedWhileNarrowerThenWidthBack",
                    [](ChatMessageListView& view, QStandardItemModel& model) {
                        view.resize(300, view.height());
                        QApplication::processEvents();
                        // Changes two rows while the width is 300. When the width returns to 435,
                        // sizes kept from the first time at 435 would look valid, but they belong
                        // to the old text and the collapsed state.
                        model.item(3)->setText(QStringLiteral("now a much longer text ").repeated(8));
                        model.item(kLongRow)->setData(true, ChatMessageDelegate::kExpandedRole);
                        QApplication::processEvents();
                        view.resize(435, view.height());
                    }},
        RowSizeCase{"ExpandedByItsControl",
                    [](ChatMessageListView& view, QStandardItemModel&) {
                        // Brings the long row to the top first, so that its control is inside the
                        // viewport and can be hit by a click.
                        view.scrollTo(view.model()->index(kLongRow, 0), QAbstractItemView::PositionAtTop);
                        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                                          view.RowButtonRect(kLongRow).center());
                    }},
        RowSizeCase{"ExpandedThenCollapsed",
                    [](ChatMessageListView& view, QStandardItemModel&) {
                        view.PressRowButton(kLongRow);
                        // Draws the expanded state, so its size is really in use before the row is
                        // collapsed again.
                        view.viewport()->grab();
                        view.PressRowButton(kLongRow);
                    }},
        RowSizeCase{"KeysExpandAndScrollThroughTheMessage",
                    [](ChatMessageListView& view, QStandardItemModel&) {
                        view.setFocus();
                        // The keys act on the current row, so the second long message is made
                        // current before it is expanded.
                        view.setCurrentIndex(view.model()->index(kOtherLongRow, 0));
                        QTest::keyClick(&view, Qt::Key_Space);
                        // Moves by line, by page and to both ends, and draws after each key, so a
                        // size mistaken while scrolling through a tall row has a chance to stay
                        // behind.
                        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Up,
                                                  Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home}) {
                            QTest::keyClick(&view, key);
                            view.viewport()->grab();
                        }
                        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
                    }},
        RowSizeCase{
            "RowInsertedAtTheTop",
            [](ChatMessageListView&, QStandardItemModel& model) { model.insertRow(0, NumberedRow(99)); }},
        RowSizeCase{"FirstRowRemoved",
                    [](ChatMessageListView&, QStandardItemModel& model) { model.removeRow(0); }},
        RowSizeCase{"RowsInsertedAndRemovedInTheMiddle",
                    [](ChatMessageListView&, QStandardItemModel& model) {
                        model.insertRow(10, NumberedRow(120));
                        model.insertRow(11, NumberedRow(121));
                        // Removes old rows 2, 3 and 4. The long message moves from row 5 to row 2
                        // and the two new rows from 10 and 11 to 7 and 8, so sizes kept by row
                        // number would land on the wrong messages.
                        model.removeRows(2, 3);
                    }},
        RowSizeCase{"RowsMoved",
                    [](ChatMessageListView&, QStandardItemModel& model) {
                        model.moveRows(QModelIndex(), 0, 3, QModelIndex(), 12);
                    }},
        RowSizeCase{"FontChanged",
                    [](ChatMessageListView& view, QStandardItemModel&) {
                        QFont font = view.font();
                        font.setPointSizeF(font.pointSizeF() * 1.5);
                        // Neither a row nor the width changes here, so the font alone has to make
                        // the kept sizes invalid.
                        view.setFont(font);
                    }},
        RowSizeCase{"ModelClearedAndFilledAgain",
                    [](ChatMessageListView&, QStandardItemModel& model) {
                        model.clear();
                        // Ten other messages take the places of the first thirty, so a size left
                        // over for rows 0 to 9 would now belong to a different text.
                        for (int i = 40; i < 50; ++i) {
                            model.appendRow(NumberedRow(i));
                        }
                    }}),
    [](const testing::TestParamInfo<RowSizeCase>& info) { return info.param.name; });

// Message text comes from the agent: markup in it must not make the program read anything.
class InertMarkupTest : public ChatMessageDelegateTest {
protected:
    // Lays out the bait: a solid red picture of 300 by 300 pixels and a style sheet with a huge
    // font. If a message loaded either, its row would grow or show red.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picturePath = dir.filePath(QStringLiteral("big.png"));
        ASSERT_TRUE(picture.save(picturePath));
        QFile sheet(dir.filePath(QStringLiteral("big.css")));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("body, p, span { font-size: 90pt; }");
        sheet.close();
        // The picture is tried as a file URL and as a bare path, since an ordinary document
        // resolves both.
        sheetUrl = QUrl::fromLocalFile(sheet.fileName()).toString();
        pictureUrl = QUrl::fromLocalFile(picturePath).toString();
    }

    QTemporaryDir dir;
    QString picturePath;
    QString pictureUrl;
    QString sheetUrl;
};

TEST_F(InertMarkupTest, PlainDocumentWouldLoadTheFile) {
    // The premise: an ordinary document reads local files named in markup.
    QTextDocument plain;
    // At least 300 pixels high means that the picture was loaded. Without this proof the tests on
    // bubbles could pass simply because the bait does not work.
    plain.setHtml(QStringLiteral("<img src=\"%1\">").arg(pictureUrl));
    EXPECT_GE(plain.size().height(), 300);
    QTextDocument byPath;
    byPath.setHtml(QStringLiteral("<img src=\"%1\">").arg(picturePath));
    EXPECT_GE(byPath.size().height(), 300);

    // What a bubble lays out holds the markup as characters: no object to load anything for.
    for (const QString& source : {pictureUrl, picturePath}) {
        const QString markup = QStringLiteral("<img src=\"%1\">").arg(source);
        QTextLayout layout;
        SetChatMessageText(layout, markup);
        EXPECT_EQ(layout.text(), markup);
        // This character is what a rich text document puts in the place of a picture.
        EXPECT_FALSE(layout.text().contains(QChar::ObjectReplacementCharacter));
    }
}

TEST_F(InertMarkupTest, ImagesAndStyleSheetsInMessagesLoadNothing) {
    // Row 0 is taller by its extra margin and row 1 is ordinary text, so the checks below start at
    // row 2.
    AddRow(QStringLiteral("x"), false);
    AddRow(QStringLiteral("hello"), false);
    AddRow(QStringLiteral("<img src=\"%1\">hello").arg(pictureUrl), false);
    AddRow(QStringLiteral("<img src=\"%1\">hello").arg(picturePath), false);
    AddRow(
        QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"><p>hello</p>").arg(sheetUrl),
        false);
    // A remote picture inside a link: it too must stay plain characters and leave no room for an
    // image.
    AddRow(QStringLiteral("<a href=\"http://127.0.0.1:9/x\"><img src=\"http://127.0.0.1:9/x.png\"></a>hello"),
           false);
    AddRow(QStringLiteral("<style>@import url(%1);</style><p>hello</p>").arg(sheetUrl), false);
    for (const QString& source : {pictureUrl, picturePath}) {
        AddRow(QStringLiteral(
                   "<table background=\"%1\" width=\"200\"><tr><td height=\"60\">hello</td></tr></table>")
                   .arg(source),
               false);
        AddRow(QStringLiteral("<p style=\"background-image: url(%1)\">hello hello hello</p>").arg(source),
               false);
    }
    for (int row = 2; row < model.rowCount(); ++row) {
        // The markup shows as the characters it is made of: the row is exactly as tall as that
        // text laid out plainly, with no room for a picture or a style sheet's font.
        const QString text = model.index(row, 0).data().toString();
        QTextDocument plain;
        QTextOption wrap = plain.defaultTextOption();
        // The reference has to wrap like the bubble does, at words and if need be inside them, or
        // the long addresses would give it another number of lines.
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        plain.setDefaultTextOption(wrap);
        plain.setDefaultFont(QApplication::font());
        plain.setPlainText(text);
        plain.setTextWidth(delegate.TextWidth(kRowWidth));
        // The delegate adds 19 pixels (3 + 5 + 10 + 1) to the text's height. The cast then drops
        // the fraction, so a text of 32.5 pixels gives 51.
        EXPECT_EQ(delegate.sizeHint(Option(), model.index(row, 0)).height(),
                  static_cast<int>(plain.size().height() + 3 + 5 + 10 + 1))
            << text.toStdString();
        const QImage image = Paint(row);
        // Strong red with almost no green is the colour of the bait picture, so a single such
        // pixel would mean that it was drawn.
        EXPECT_EQ(CountPixels(image, [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 50; }), 0)
            << model.index(row, 0).data().toString().toStdString();
    }
}

// ---- What a message's markup may do ----

struct MarkupCase {
    const char* name;
    // The message as it arrives, with tags and entities still in it.
    QString text;
    QString shown;     // the characters the document holds (line breaks as line feeds)
    QString boldOnly;  // the characters drawn in bold, in order
};

class ChatMessageTextTest : public testing::TestWithParam<MarkupCase> {};

// Checks two routes that must agree: the function that returns the bare text and the layout that
// is painted. A change to the parser has to keep both in step.
TEST_P(ChatMessageTextTest, ShowsTheTextAndOnlyTheInlineTags) {
    EXPECT_EQ(ChatMessagePlainText(GetParam().text), GetParam().shown);
    // The plain layout the bubbles are measured and painted with holds the text and the formats.
    QTextLayout layout;
    SetChatMessageText(layout, GetParam().text);
    QString laidOut = layout.text();
    // The layout holds a break as U+2028, while the expected texts use a line feed, so it is
    // converted before comparing.
    laidOut.replace(QChar::LineSeparator, QLatin1Char('\n'));
    EXPECT_EQ(laidOut, GetParam().shown);
    QString layoutBold;
    for (const QTextLayout::FormatRange& range : layout.formats()) {
        // Pieces are joined in order, so "bbb" is accepted whether the nested tags made one range
        // or two.
        if (range.format.fontWeight() >= QFont::Bold) {
            layoutBold += layout.text().mid(range.start, range.length);
        }
    }
    EXPECT_EQ(layoutBold, GetParam().boldOnly);
    // Nothing is laid out as a table, list or picture: one paragraph of text, no objects.
    EXPECT_FALSE(layout.text().contains(QChar::ParagraphSeparator));
    EXPECT_FALSE(layout.text().contains(QChar::ObjectReplacementCharacter));
}

// Only bare b, i, u and br tags count, in either case. A b tag with an attribute stays as text
// while its closing tag, which then matches nothing, vanishes: "no" is left behind the visible
// opening tag. In "a<b then b>a" the brackets do not enclose a known tag, so they remain. Entities
// are decoded in one pass: "&amp;lt;" becomes "&lt;" and is not decoded again to a bracket, and
// one that names no valid character stays as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChatMessageTextTest,
    testing::Values(
        MarkupCase{"BoldLetter", QStringLiteral("a<b>B</b>c"), QStringLiteral("aBc"), QStringLiteral("B")},
        MarkupCase{"UpperCaseTagsAndBreaks", QStringLiteral("<B>x</B><br>y<BR/>z<br />w\nv"),
                   QStringLiteral("x\ny\nz\nw\nv"), QStringLiteral("x")},
        MarkupCase{"ItalicUnderlineNested", QStringLiteral("<i><u>iu</u></i><b><b>bb</b>b</b>n"),
                   QStringLiteral("iubbbn"), QStringLiteral("bbb")},
        MarkupCase{"UnmatchedClosingChangesNothing", QStringLiteral("</b>a<b>b"), QStringLiteral("ab"),
                   QStringLiteral("b")},
        MarkupCase{"ComparisonIsText", QStringLiteral("if a<b then b>a"), QStringLiteral("if a<b then b>a"),
                   QString()},
        MarkupCase{"TagWithAttributesIsText", QStringLiteral("<b style=\"x\">no</b>"),
                   QStringLiteral("<b style=\"x\">no"), QString()},
        MarkupCase{"EntitiesAreDecodedOnce", QStringLiteral("&lt;b&gt;x&amp;lt;&#233;&#xE9;&quot;&nbsp;"),
                   QStringLiteral("<b>x&lt;\u00E9\u00E9\"\u00A0"), QString()},
        MarkupCase{"BadEntitiesAreText", QStringLiteral("&bogus; &#0; &#xD800; &#1114112; & &;"),
                   QStringLiteral("&bogus; &#0; &#xD800; &#1114112; & &;"), QString()},
        MarkupCase{"NestedTablesAreText",
                   QStringLiteral("<table><tr><td>").repeated(20) + QStringLiteral("x"),
                   QStringLiteral("<table><tr><td>").repeated(20) + QStringLiteral("x"), QString()},
        MarkupCase{"ImagesAndStylesAreText",
                   QStringLiteral("<img src=\"/dev/zero\"><p style=\"background:url(/etc/passwd)\">"),
                   QStringLiteral("<img src=\"/dev/zero\"><p style=\"background:url(/etc/passwd)\">"),
                   QString()}),
    [](const testing::TestParamInfo<MarkupCase>& info) { return info.param.name; });

TEST(ChatMessageTextBoundsTest, WholeTextsKeepTheAuthorsBreaksOnlyAndCollapseToTheirFirstLines) {
    QTextLayout layout;
    // One word far longer than a line: one paragraph, whole; the layout wraps it.
    const QString word(32 * 1024, QLatin1Char('w'));
    // False means that the whole text was laid out; the collapsed calls further down return true
    // because something was cut off.
    EXPECT_FALSE(SetChatMessageText(layout, word));
    EXPECT_EQ(layout.text(), word);

    // Every line break the author wrote stays, and no other.
    const QString lines = QStringLiteral("x\n").repeated(2000);
    SetChatMessageText(layout, lines);
    // The 2000 line feeds become 2000 line separators, so no break is lost and none is added at a
    // bound on length.
    EXPECT_EQ(layout.text().count(QChar::LineSeparator), 2000);
    EXPECT_FALSE(layout.text().contains(QChar::ParagraphSeparator));

    // Collapsed: the first characters or lines, then an ellipsis.
    EXPECT_TRUE(SetChatMessageText(layout, word, true));
    // The letters are cut at the limit and one ellipsis is added, so the laid out text is one
    // character longer than the limit.
    EXPECT_EQ(layout.text(), QString(kCollapsedCharacters, QLatin1Char('w')) + QChar(0x2026));
    EXPECT_TRUE(SetChatMessageText(layout, lines, true));
    // These lines hold one letter each, so here the limit on line breaks applies before the one on
    // characters.
    EXPECT_EQ(layout.text().count(QChar::LineSeparator), kCollapsedLineBreaks);
    EXPECT_TRUE(IsLongChatMessage(word));
    EXPECT_TRUE(IsLongChatMessage(lines));

    // Tags past the bound leave the format as it is; the text stays whole.
    const QString tags = QStringLiteral("<b>w</b>x").repeated(1000);
    // The same layout object is filled again and again in this test, so text or formats left from
    // the call before would show as well.
    SetChatMessageText(layout, tags);
    int boldRanges = 0;
    for (const QTextLayout::FormatRange& range : layout.formats()) {
        boldRanges += range.format.fontWeight() >= QFont::Bold ? 1 : 0;
    }
    EXPECT_GT(boldRanges, 0);
    // A bold piece takes two changes, one to start and one to end, so half the bound is the most
    // that can be closed. The extra one allows for a piece opened by the last counted change.
    EXPECT_LE(boldRanges, kMaxFormatChanges / 2 + 1);
    // Tags beyond the bound are still taken out of the text; they only stop changing the format.
    EXPECT_EQ(layout.text(), QStringLiteral("wx").repeated(1000));

    // A short message is left as it is and is not long.
    EXPECT_FALSE(SetChatMessageText(layout, QStringLiteral("short and sweet"), true));
    EXPECT_EQ(layout.text(), QStringLiteral("short and sweet"));
    EXPECT_FALSE(IsLongChatMessage(QStringLiteral("short and sweet")));
}

// ---- Where a message's lines break ----

// The program's own font (with the system's fonts behind it for other scripts) for one test.
class ProgramFont {
public:
    ProgramFont()
        : id_(QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/Fonts/Lederman-Regular.ttf"))) {
        // The toolkit returns -1 for a font it cannot load. Without this check the tests would
        // quietly run with a substitute font.
        EXPECT_GE(id_, 0);
    }
    // The font is registered for the whole process, so it is withdrawn here and later tests see
    // the fonts they would see without this one.
    ~ProgramFont() { QFontDatabase::removeApplicationFont(id_); }
    // A copy would withdraw the same registration a second time.
    ProgramFont(const ProgramFont&) = delete;
    ProgramFont& operator=(const ProgramFont&) = delete;
    // Names the family only, so the result means this font just as long as the object lives.
    QFont Font() const { return QFont(QStringLiteral("Lederman")); }

private:
    int id_;
};

using Lines = std::vector<std::pair<int, int>>;

// Reduces a layout to the start and length of its lines. Heights and positions are left out on
// purpose, since the tests compare only where the text breaks.
Lines LinesOf(const QTextLayout& layout) {
    Lines lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        lines.emplace_back(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    }
    return lines;
}

// The lines as the program breaks them, and as the toolkit's usual word wrapping does.
std::pair<Lines, Lines> BothLayouts(const QString& text, const QFont& font, qreal width) {
    QTextLayout program;
    // Both layouts get text and formats from the same function, so a difference in the result can
    // only come from the wrapping.
    SetChatMessageText(program, text);
    program.setFont(font);
    WrapChatMessage(program, width, QPointF(0, 0));

    QTextLayout usual;
    SetChatMessageText(usual, text);
    usual.setFont(font);
    QTextOption option;
    // The reference breaks at words where it can, and inside a word only when that word does not
    // fit on a line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    usual.setTextOption(option);
    usual.beginLayout();
    // createLine returns an invalid line when the text is used up, which ends the loop. A line
    // needs its width before the next one is created, as that decides where the next one starts.
    for (QTextLine line = usual.createLine(); line.isValid(); line = usual.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
    }
    usual.endLayout();
    return {LinesOf(program), LinesOf(usual)};
}

struct WrapCase {
    const char* name;
    QString text;
    // Widths (in pixels) besides the usual ones; a word's width is added by `widthOf`.
    std::vector<qreal> widths;
    QString widthOf;
};

// The test framework finds this by argument lookup and prints the case's name; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const WrapCase& wrapCase, std::ostream* out) {
    *out << wrapCase.name;
}

// The piece must end with a null character, which a u"" literal does. Characters beyond 16 bits
// are stored as pairs, and repeating whole pieces keeps the pairs together.
QString Repeated(const char16_t* piece, int times) {
    return QString::fromUtf16(piece).repeated(times);
}

class ChatMessageWrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(ChatMessageWrapTest, LinesBreakWhereTheToolkitsWordWrappingBreaksThem) {
    // Has to outlive the fonts made from it below, because they find the family by its name only.
    const ProgramFont programFont;
    QFont plain = programFont.Font();
    // Without shaping, letters are placed one by one, with no ligatures or kerning, which can move
    // a break, so both ways are compared.
    plain.setStyleStrategy(QFont::PreferNoShaping);
    const WrapCase& wrapCase = GetParam();
    for (const QFont& font : {programFont.Font(), plain, QApplication::font()}) {
        // A copy, because widths may be added and the parameter is shared by the whole case.
        std::vector<qreal> widths = wrapCase.widths;
        if (!wrapCase.widthOf.isEmpty()) {
            // A word exactly as wide as the line, and a hair narrower or wider.
            QTextLayout word(wrapCase.widthOf, font);
            word.beginLayout();
            const qreal wordWidth = word.createLine().naturalTextWidth();
            word.endLayout();
            widths.insert(widths.end(), {wordWidth - 0.25, wordWidth, wordWidth + 0.25});
        }
        for (const qreal width : widths) {
            const auto [program, usual] = BothLayouts(wrapCase.text, font, width);
            // Two empty lists would count as equal, so the reference must have produced at least
            // one line.
            ASSERT_FALSE(usual.empty());
            EXPECT_EQ(program, usual) << font.family().toStdString()
                                      << (font.styleStrategy() & QFont::PreferNoShaping ? " unshaped" : "")
                                      << " at " << width << " px";
        }
    }
}

// The program's bubble widths: 242 px of text in the window's list, 106 and 480 in a narrow and a
// wide one; 3 px fits less than a letter.
const std::vector<qreal> kWidths{3, 57.5, 106, 242, 480};

// The texts cover what could make a faster way of breaking differ from the toolkit's: scripts
// without spaces, right-to-left text, and characters made of several code points, such as joined
// emoji or letters with accents, which must not be split. BreaksInsideARun puts a hyphen, a slash,
// a soft hyphen, a zero-width space, an em space and a tab between runs of 70 letters, so a break
// may be allowed in the middle of what looks like one long word.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChatMessageWrapTest,
    testing::Values(
        WrapCase{"OneLongWord", QString(700, QLatin1Char('a')), kWidths, {}},
        WrapCase{"QuoteMarks", QString(500, QLatin1Char('"')), kWidths, {}},
        WrapCase{"Url",
                 QStringLiteral("see https://downloads.example.org/releases/2026/12/") +
                     Repeated(u"Q2hhdE1lc3NhZ2VMYXlvdXQ", 12) + QStringLiteral("?token=") +
                     Repeated(u"0123456789abcdef", 10) + QStringLiteral("&part=2#end now"),
                 kWidths,
                 {}},
        WrapCase{"LongWordsAmongWords",
                 QStringLiteral("hello ") + QString(200, QLatin1Char('x')) +
                     QStringLiteral(" and then some ordinary words, ") + QString(150, QLatin1Char('y')) +
                     QStringLiteral(" end. ") + Repeated(u"more words here ", 20),
                 kWidths,
                 {}},
        WrapCase{"WordsAsWideAsTheLine", Repeated(u"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww ", 6), kWidths,
                 QStringLiteral("wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww")},
        WrapCase{"LongWordAsWideAsTheLine", QString(100, QLatin1Char('m')) + QStringLiteral(" mm"), kWidths,
                 QString(100, QLatin1Char('m'))},
        WrapCase{"WrittenBreaks",
                 QString(100, QLatin1Char('a')) + QStringLiteral("\n") + QString(90, QLatin1Char('b')) +
                     QStringLiteral("<br>") + QString(80, QLatin1Char('c')) + QChar(QChar::LineSeparator) +
                     QStringLiteral("d\n\nshort\n") + QString(70, QLatin1Char('e')),
                 kWidths,
                 {}},
        WrapCase{"TrailingSpaces",
                 QString(100, QLatin1Char('a')) + QString(60, QLatin1Char(' ')) +
                     QString(100, QLatin1Char('b')) + QStringLiteral("  \n") + QStringLiteral("word") +
                     QString(300, QLatin1Char(' ')),
                 kWidths,
                 {}},
        WrapCase{
            "Chinese",
            Repeated(
                u"\u4F60\u597D\u4E16\u754C\uFF0C\u8FD9\u662F\u4E00\u6761\u5F88\u957F\u7684\u6D88\u606F\u3002",
                30),
            kWidths,
            {}},
        WrapCase{"JapaneseAndKoreanWithoutSpaces",
                 Repeated(u"\u3053\u308C\u306F\u30C6\u30B9\u30C8\u3067\u3059\u3002", 20) +
                     Repeated(u"\uD55C\uAD6D\uC5B4\uBB38\uC7A5", 40) + QStringLiteral(" ") +
                     Repeated(u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5 ", 20),
                 kWidths,
                 {}},
        WrapCase{
            "RightToLeft",
            Repeated(u"\u05E9\u05DC\u05D5\u05DD", 60) + QStringLiteral(" ") +
                Repeated(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ", 15) +
                Repeated(u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", 40) + QStringLiteral(" mixed ltr ") +
                QString(90, QLatin1Char('z')),
            kWidths,
            {}},
        WrapCase{"Emoji",
                 Repeated(u"\U0001F600", 150) + QStringLiteral(" ") +
                     Repeated(u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 40) + QStringLiteral(" ") +
                     Repeated(u"\U0001F1EA\U0001F1F8", 40) + Repeated(u"\U0001F44D\U0001F3FD", 40) +
                     QString(80, QLatin1Char('k')) + QStringLiteral("\U0001F600 done"),
                 kWidths,
                 {}},
        WrapCase{"CombiningMarks",
                 Repeated(u"e\u0301", 150) + QStringLiteral(" ") +
                     Repeated(u"a\u0300\u0301\u0302\u0303\u0304", 40) + QStringLiteral(" na\u0308ive ") +
                     Repeated(u"\u0915\u094D\u0937", 60),
                 kWidths,
                 {}},
        WrapCase{"FormatsInALongWord",
                 QString(100, QLatin1Char('a')) + QStringLiteral("<b>") + QString(100, QLatin1Char('b')) +
                     QStringLiteral("</b><i>") + QString(100, QLatin1Char('i')) + QStringLiteral("</i> x"),
                 kWidths,
                 {}},
        // Lines laid out breaking anywhere that reach a place where a word may end: laid out again.
        WrapCase{"RunJustPastTheBoundThenWords",
                 QString(65, QLatin1Char('a')) + QStringLiteral(" bb ") + QString(66, QLatin1Char('c')) +
                     QStringLiteral(" dd ") + QString(64, QLatin1Char('e')) + QStringLiteral(" ff ") +
                     QString(70, QLatin1Char('g')) + QStringLiteral(" hh ii jj kk"),
                 {3, 57.5, 106, 242, 480, 700, 1000},
                 {}},
        WrapCase{"BreaksInsideARun",
                 QString(70, QLatin1Char('x')) + QStringLiteral("-") + QString(70, QLatin1Char('y')) +
                     QStringLiteral("/") + QString(70, QLatin1Char('z')) + QChar(0x00AD) +
                     QString(70, QLatin1Char('w')) + QChar(0x200B) + QString(70, QLatin1Char('v')) +
                     QChar(0x2003) + QString(70, QLatin1Char('u')) + QStringLiteral("\t") +
                     QString(70, QLatin1Char('t')),
                 {3, 57.5, 106, 242, 480, 700},
                 {}},
        WrapCase{"SpacesWhereNoWordMayEnd",
                 QString(100, QLatin1Char('a')) + QStringLiteral(" ") + QString(100, QLatin1Char('!')) +
                     QStringLiteral(" ") + QString(80, QLatin1Char(')')) + QChar(0x00A0) +
                     QString(80, QLatin1Char('n')) + QChar(0x3000) + QString(80, QLatin1Char('o')),
                 {3, 57.5, 106, 242, 480, 700},
                 {}},
        WrapCase{"NumbersAndPunctuation",
                 Repeated(u"1234,5678.90;", 40) + QStringLiteral(" ") + Repeated(u"...", 60),
                 kWidths,
                 {}}),
    [](const testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

TEST(ChatMessageWrapLongTest, A32KilobyteWordBreaksWhereTheToolkitBreaksIt) {
    const ProgramFont programFont;
    // Both texts are 32768 characters long; the second is 16384 letters, a space and 16383 more.
    // The space makes the second long word start behind a normal word end.
    const QStringList texts{QString(32 * 1024, QLatin1Char('w')),
                            QString(16 * 1024, QLatin1Char('a')) + QStringLiteral(" ") +
                                QString(16 * 1024 - 1, QLatin1Char('b'))};
    for (const QString& text : texts) {
        for (const qreal width : {57.5, 242.0}) {
            const auto [program, usual] = BothLayouts(text, programFont.Font(), width);
            // Shows that the text really was broken many times, so the comparison below covers
            // more than a few lines.
            EXPECT_GT(usual.size(), 100U);
            EXPECT_EQ(program, usual) << "at " << width << " px";
        }
    }
}

TEST_F(ChatMessageDelegateTest, LatinTextInTheProgramsFontFitsItsMeasuredBubble) {
    // Shaped or not (ligatures, kerning), the text painted must be the text measured: within its
    // bubble and its row, and the bubble no taller than its lines.
    const ProgramFont programFont;
    AddRow(QStringLiteral("x"), false);  // row 0 carries the extra margin
    AddRow(QStringLiteral("office fluffy"), false);
    AddRow(QStringLiteral("office fluffy affluent waffle Tofu AVAWAY ").repeated(6), false);
    AddRow(QStringLiteral("office fluffy affluent waffle Tofu AVAWAY ").repeated(6), true);
    const int lineSpacing = QFontMetrics(programFont.Font()).lineSpacing();
    // One narrow, one usual and one wide row, so the same text is checked with different numbers
    // of lines.
    for (const int rowWidth : {220, kRowWidth, 700}) {
        for (int row = 1; row < model.rowCount(); ++row) {
            QStyleOptionViewItem option;
            option.font = programFont.Font();
            option.rect = QRect(0, 0, rowWidth, kRowHeight);
            // The row is first measured, and then painted in a rectangle of exactly that height,
            // as the list view does it.
            const QSize size = delegate.sizeHint(option, model.index(row, 0));
            option.rect = QRect(0, kTop, rowWidth, size.height());
            QImage image(rowWidth, size.height() + 2 * kTop, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is read and copied.
                QPainter painter(&image);
                delegate.paint(&painter, option, model.index(row, 0));
            }
            // The bubble is faint; the letters are opaque.
            const QRect bubble = Ink(image);
            QImage letters = image;
            for (int y = 0; y < letters.height(); ++y) {
                for (int x = 0; x < letters.width(); ++x) {
                    // Clears the faint bubble and the softest edges and leaves the solid letters,
                    // so the same Ink function can now box the text alone.
                    if (qAlpha(letters.pixel(x, y)) < 100) {
                        letters.setPixel(x, y, 0);
                    }
                }
            }
            const QRect text = Ink(letters);
            const std::string where = "row " + std::to_string(row) + " at " + std::to_string(rowWidth);
            // Without any letters the checks on their position would mean nothing.
            ASSERT_FALSE(text.isEmpty()) << where;
            // The bubble is shrunk by one pixel on each side, so letters that touch its edge count
            // as outside.
            EXPECT_TRUE(bubble.adjusted(1, 1, -1, -1).contains(text)) << where;
            EXPECT_LT(text.bottom(), option.rect.bottom()) << where;
            // Measured for as many lines as are painted: no empty line at the bottom either.
            EXPECT_LT(bubble.bottom() - text.bottom(), lineSpacing) << where;
        }
    }
}

TEST(ChatMessageTextLocalFileTest, LabelsAndBubblesOpenNoLocalFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The probe tells whether anything opened the pipe at this path, which a test could not see
    // with an ordinary file.
    FifoReadProbe probe(dir.filePath(QStringLiteral("picture.png")));
    ASSERT_TRUE(probe.Made());
    const QString markup = QStringLiteral("<img src=\"%1\">hi").arg(probe.Path());

    // The premise: a label that reads markup opens the file.
    {
        // A label decides by the look of its text whether to treat it as markup, and this text
        // qualifies.
        QLabel reader;
        reader.setText(markup);
        reader.adjustSize();
        QElapsedTimer waited;
        waited.start();
        // Events are processed while waiting, for up to 5 seconds, so the label can do its work
        // and the probe can notice it.
        while (!probe.Opened() && waited.elapsed() < 5000) {
            QApplication::processEvents();
        }
        ASSERT_TRUE(probe.Opened()) << "an ordinary label did not open the pipe: the probe sees nothing";
    }
    // A second pipe on a path of its own, so an opening seen from here on cannot come from the
    // label above.
    FifoReadProbe fresh(dir.filePath(QStringLiteral("second.png")));
    const QString named = QStringLiteral("<img src=\"%1\">hi").arg(fresh.Path());
    ConversationListModel rows;
    // The markup is used as the name and as the message, and both the first filling of a row and
    // its update are tried, since they produce the preview in different ways.
    rows.Append(Conversation("u", named.toStdString(), "t",
                             LastChatMessage(false, named.toStdString(), ChatTimePoint{})));
    rows.UpdateLastMessage(0, Conversation("u", named.toStdString(), "t",
                                           LastChatMessage(true, named.toStdString(), ChatTimePoint{})));
    ConversationListView list;
    ConversationItemDelegate rowDelegate;
    list.setModel(&rows);
    list.setItemDelegate(&rowDelegate);
    list.resize(285, 200);
    SpecialistInfoDialog dialog(named, nullptr);
    list.show();
    dialog.show();
    QStandardItemModel model;
    auto* item = new QStandardItem(named);
    model.appendRow(item);
    ChatMessageDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 200);
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Measuring and painting are both called, as either of them could be the one to load a
    // picture.
    delegate.sizeHint(option, model.index(0, 0));
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    // Grabbing draws the list and the dialog at once, so the check below does not depend on the
    // window system painting them.
    list.grab();
    dialog.grab();
    QApplication::processEvents();
    EXPECT_FALSE(fresh.Opened());
    auto* label = Child<QLabel>(dialog, "SpecialistNameInfoLabel");
    // Plain text is the setting that keeps the label from guessing, as the one above did.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("<img src="), Qt::CaseInsensitive));
    // The row shows the markup as its characters.
    EXPECT_TRUE(rows.index(0)
                    .data(ConversationListModel::kNameRole)
                    .toString()
                    .contains(QStringLiteral("<IMG SRC=")));
    // The preview keeps the tag too: only the few known inline tags are taken out of it, and a
    // picture tag is not among them.
    EXPECT_TRUE(rows.index(0)
                    .data(ConversationListModel::kPreviewRole)
                    .toString()
                    .contains(QStringLiteral("<img src=")));
}

// ---- Conversation rows ----

TEST(ConversationListModelTest, NewRowShowsNameInitialsAndRawLastMessage) {
    EnglishCatalogue english;
    ConversationListModel rows;
    // A default time point is the clock's start, which the row shows as "12:00 a.m.".
    rows.Append(Conversation("aperez", "Der Irada", "3", LastChatMessage(true, "see you", ChatTimePoint{})));
    const QModelIndex row = rows.index(0);
    EXPECT_EQ(row.data(ConversationListModel::kNameRole).toString(), QStringLiteral("DER IRADA"));
    EXPECT_EQ(row.data(ConversationListModel::kInitialsRole).toString(), QStringLiteral("DI"));
    // The message was sent by this user, but the first filling shows it without "You: "; that
    // prefix comes with UpdateLastMessage.
    EXPECT_EQ(row.data(ConversationListModel::kPreviewRole).toString(), QStringLiteral("see you"));
    EXPECT_EQ(row.data(ConversationListModel::kMomentRole).toString(), QStringLiteral("12:00 a.m."));
    EXPECT_FALSE(row.data(ConversationListModel::kUnreadRole).toBool());
    ConversationItemDelegate delegate;
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), row), QSize(262, 65));
    // The user is matched without regard to case or outer spaces. The second argument has to match
    // as well: the same user with "4" gives -1, which stands for no such row.
    EXPECT_EQ(rows.RowOf(" APEREZ ", "3"), 0);
    EXPECT_EQ(rows.RowOf("aperez", "4"), -1);
}

TEST(ConversationListModelTest, UpdateShowsDirectionAndTimeButKeepsTheName) {
    EnglishCatalogue english;
    ASSERT_TRUE(english.loaded());
    ConversationListModel rows;
    rows.Append(Conversation("u", "édgar ñuñez", "t", LastChatMessage{}));
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kNameRole).toString(), QStringLiteral("ÉDGAR ÑUÑEZ"));
    // The accented first letters are not used: the result is D and E, taken from the plain letters
    // of the two words. The upper-case name above does keep its accents.
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kInitialsRole).toString(), QStringLiteral("DE"));

    const ChatTimePoint moment = tavero::orv::entities::ChatNow();
    rows.UpdateLastMessage(0, Conversation("u", "Other", "t", LastChatMessage(true, "done", moment)));
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kPreviewRole).toString(),
              QStringLiteral("You: done"));
    // The moment is the current time, so the expected text is made with the same function and not
    // written out.
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kMomentRole).toString(),
              QString::fromStdString(TimeParse::TimeToString(moment)));
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kNameRole).toString(), QStringLiteral("ÉDGAR ÑUÑEZ"));
    // The stored conversation takes over the new name although the row keeps showing the first
    // one. Code that needs the current name has to ask ConversationAt.
    EXPECT_EQ(rows.ConversationAt(0).userName, "Other");

    rows.UpdateLastMessage(0, Conversation("u", "Other", "t", LastChatMessage(false, "hello", moment)));
    // A received message has no prefix, and the one from the sent message before must be gone.
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kPreviewRole).toString(), QStringLiteral("hello"));
}

TEST(ConversationListModelTest, MessagesInQuickSuccessionShowAtOnceAndRepaintOnceTheyPause) {
    ConversationListModel rows;
    rows.Append(Conversation("u", "Der Irada", "t", LastChatMessage{}));
    // Counts how often the model tells its views to repaint, separately from what it would answer
    // when asked.
    QSignalSpy changed(&rows, &ConversationListModel::dataChanged);
    const ChatTimePoint first = tavero::orv::entities::ChatNow();
    for (int i = 0; i < 50; ++i) {
        // Moves the time on by a minute with each message, so an outdated time would be noticed
        // just like an outdated text.
        const ChatTimePoint at = first + std::chrono::minutes(i);
        const std::string text = "message " + std::to_string(i);
        rows.UpdateLastMessage(0, Conversation("u", "Der Irada", "t", LastChatMessage(false, text, at)));
        // What the row says is always the latest, painted or not.
        ASSERT_EQ(rows.index(0).data(ConversationListModel::kPreviewRole).toString(),
                  QString::fromStdString(text));
        ASSERT_EQ(rows.index(0).data(ConversationListModel::kMomentRole).toString(),
                  QString::fromStdString(TimeParse::TimeToString(at)));
    }
    EXPECT_EQ(changed.count(), 1) << "a burst is told to the view once at once, then once after a pause";
    // No events run inside the loop, so the second notice cannot have been sent yet and must still
    // be waiting.
    EXPECT_TRUE(rows.HasPendingRefresh());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.HasPendingRefresh(); }, 5000));
    // One at the start of the burst and one after it, where 50 updates could have caused 50
    // repaints.
    EXPECT_EQ(changed.count(), 2);
}

TEST(ConversationListModelTest, PreviewIsOnePlainLineAndTheRowElidesIt) {
    EnglishCatalogue english;
    const std::string message =
        "<b>Hello</b> there,\nthis is a long message that cannot fit the row's "
        "preview in any font the style sheet might choose";
    ConversationListModel rows;
    rows.Append(Conversation("u", "Der Irada", "t", LastChatMessage{}));
    rows.UpdateLastMessage(
        0, Conversation("u", "Der Irada", "t", LastChatMessage(true, message, ChatTimePoint{})));
    const QString preview = rows.index(0).data(ConversationListModel::kPreviewRole).toString();
    // The tags are gone and the line feed after "there," has become a space, so the preview reads
    // as one line.
    EXPECT_TRUE(preview.startsWith(QStringLiteral("You: Hello there, this is"))) << preview.toStdString();
    EXPECT_FALSE(preview.contains(QLatin1Char('\n')));
}

TEST(ConversationListModelTest, VeryLongNameIsBounded) {
    // Far longer than any label could show, to prove that the length is limited before the text
    // reaches a view.
    const std::string name(60000, 'w');
    ConversationListModel rows;
    rows.Append(Conversation("u", name, "t", LastChatMessage(false, name, ChatTimePoint{})));
    const QString shown = rows.index(0).data(ConversationListModel::kNameRole).toString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("WWW")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // The limit counts the characters of the name, and the ellipsis comes on top of it.
    EXPECT_LE(shown.size(), kMaxLabelCharacters + 1);
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kInitialsRole).toString(), QStringLiteral("WW"));
    EXPECT_LE(rows.index(0).data(ConversationListModel::kPreviewRole).toString().size(),
              kMaxLabelCharacters + 1);
}

TEST(ConversationListModelTest, AccessibleNameSaysWhoWhetherUnreadAndWhen) {
    EnglishCatalogue english;
    ConversationListModel rows;
    rows.Append(Conversation("u", "Der Irada", "t", LastChatMessage{}));
    // With no message there is no time to read out, so only the name is left. It keeps its own
    // case here, unlike the upper-case name on screen.
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Der Irada"));
    const ChatTimePoint moment = tavero::orv::entities::ChatNow();
    rows.UpdateLastMessage(0, Conversation("u", "Der Irada", "t", LastChatMessage(false, "hi", moment)));
    // The unread mark is set separately from the message, so the test can switch it off again and
    // see only that part of the sentence disappear.
    rows.SetUnread(0, true);
    const QString time = QString::fromStdString(TimeParse::TimeToString(moment));
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Der Irada, unread, last message at ") + time);
    rows.SetUnread(0, false);
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Der Irada, last message at ") + time);
    EXPECT_EQ(rows.index(0).data(ConversationListModel::kButtonNameRole).toString(),
              QStringLiteral("Specialist information"));
}

TEST(ConversationListModelTest, InfoButtonAsksForTheStoredNameWithoutSelectingTheRow) {
    ConversationListModel rows;
    rows.Append(Conversation("u", "Der Irada", "t", LastChatMessage{}));
    rows.Append(Conversation("v", "Zaz", "t", LastChatMessage{}));
    ConversationListView list;
    ConversationItemDelegate delegate;
    list.setModel(&rows);
    list.setItemDelegate(&delegate);
    list.SetButtonRoles(ConversationListModel::kButtonNameRole,
                        ConversationListModel::kButtonDescriptionRole);
    list.resize(285, 300);
    list.show();
    QSignalSpy info(&list, &ConversationListView::InfoRequested);
    QSignalSpy open(&list, &ConversationListView::OpenRequested);
    // Clicks the viewport, not the list, because the rows are drawn there and the button's
    // rectangle is in its coordinates.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.RowButtonRect(1).center());
    ASSERT_EQ(info.count(), 1);
    // The signal carries the row's number, and whoever receives it looks the name up in the model.
    EXPECT_EQ(info.at(0).at(0).toInt(), 1);
    EXPECT_EQ(open.count(), 0);
    // Asking for information must not look like opening the conversation, so the list still has no
    // current row.
    EXPECT_FALSE(list.currentIndex().isValid());
    // Elsewhere on the row: opens it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(rows.index(1)).topLeft() + QPoint(60, 20));
    // The count was zero after the first click, so this one signal belongs to the click on the row
    // itself.
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.at(0).at(0).toInt(), 1);
}

struct InfoKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Whether the key should work as the information button when a row is current.
    bool presses;
};

class ConversationInfoKeyTest : public testing::TestWithParam<InfoKeyCase> {};

// Presses the key twice, first without and then with a current row. The second press must name row
// 1 and leave both the selection and the open conversation alone.
TEST_P(ConversationInfoKeyTest, CurrentRowsInformationButtonFromTheKeyboard) {
    ConversationListModel rows;
    for (const char* name : {"Der Irada", "Zaz", "Ana"}) {
        rows.Append(Conversation(name, name, "t", LastChatMessage{}));
    }
    ConversationListView list;
    ConversationItemDelegate delegate;
    list.setModel(&rows);
    list.setItemDelegate(&delegate);
    list.SetButtonRoles(ConversationListModel::kButtonNameRole,
                        ConversationListModel::kButtonDescriptionRole);
    list.resize(285, 300);
    list.show();
    // Keys go to the widget with the focus, so it is given to the list before any are sent.
    list.setFocus();
    QSignalSpy info(&list, &ConversationListView::InfoRequested);
    QSignalSpy open(&list, &ConversationListView::OpenRequested);
    // Without a current row no key presses anything.
    QTest::keyClick(&list, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(info.count(), 0);
    list.setCurrentIndex(rows.index(1));
    QTest::keyClick(&list, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(open.count(), 0);
    EXPECT_EQ(list.currentIndex().row(), 1) << "the key leaves the selection alone";
    if (GetParam().presses) {
        ASSERT_EQ(info.count(), 1);
        EXPECT_EQ(info.at(0).at(0).toInt(), 1);
    } else {
        EXPECT_EQ(info.count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ConversationInfoKeyTest,
                         testing::Values(InfoKeyCase{"CtrlI", Qt::Key_I, Qt::ControlModifier, true},
                                         InfoKeyCase{"MenuKey", Qt::Key_Menu, Qt::NoModifier, true},
                                         InfoKeyCase{"PlainI", Qt::Key_I, Qt::NoModifier, false},
                                         InfoKeyCase{"CtrlShiftI", Qt::Key_I,
                                                     Qt::ControlModifier | Qt::ShiftModifier, false}),
                         [](const testing::TestParamInfo<InfoKeyCase>& info) { return info.param.name; });

// Counts the events of one type a widget gets.
class EventCounter : public QObject {
public:
    // Keeps only a pointer to the caller's counter, so the counter has to live at least as long as
    // this object. The filter ends when this object is destroyed.
    EventCounter(QObject* watched, QEvent::Type type, int* count) : type_(type), count_(count) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) {
            ++*count_;
        }
        // False lets the event go on to the widget, so counting does not change what is being
        // counted.
        return false;
    }

private:
    QEvent::Type type_;
    int* count_;
};

TEST(ConversationListViewTest, ABurstOfRowsIsLaidOutAndPaintedTogetherAndEndsOnTheLast) {
    ConversationListModel rows;
    ConversationListView list;
    ConversationItemDelegate delegate;
    list.setModel(&rows);
    list.setItemDelegate(&delegate);
    list.resize(285, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    int paints = 0;
    // An item view draws its rows in the viewport, so its paint events arrive there and not at the
    // list.
    EventCounter counter(list.viewport(), QEvent::Paint, &paints);
    constexpr int kRows = 200;
    for (int i = 0; i < kRows; ++i) {
        const std::string name = "Specialist " + std::to_string(i);
        const int row = rows.Append(Conversation(name, name, "t", LastChatMessage{}));
        list.setCurrentIndex(rows.index(row));
        list.scrollTo(rows.index(row));
        // Events run after every row, so the view could have painted 200 times. It is the view
        // that has to gather the work.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.HasPendingLayout(); }, 5000));
    QCoreApplication::processEvents();
    // Fewer than 50 paints for 200 rows. The limit is loose because the exact number depends on
    // timing.
    EXPECT_LT(paints, kRows / 4) << "not a paint per row";
    EXPECT_EQ(list.currentIndex().row(), kRows - 1);
    // The last row was scrolled to; asking where a row is lays out what is pending first.
    EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(rows.index(kRows - 1))));
    // No events run between adding this row and asking for its place, so the answer shows that the
    // view finishes its pending layout by itself.
    const int more = rows.Append(Conversation("late", "Late", "t", LastChatMessage{}));
    EXPECT_FALSE(list.visualRect(rows.index(more)).isEmpty());
    // The way back: the centre of the rectangle must lead to the same row, so position and hit
    // test use the same layout.
    EXPECT_EQ(list.indexAt(list.visualRect(rows.index(more)).center()).row(), more);
}

// ---- Header ----

TEST(ChatHeaderWidgetTest, StartsOfflineAndFollowsTheConnectionState) {
    EnglishCatalogue english;
    ASSERT_TRUE(english.loaded());
    ChatHeaderWidget header(nullptr);
    auto* dot = Child<QLabel>(header, "AvatarStatusCircleLabel");
    auto* text = Child<QLabel>(header, "AvatarStatusTextLabel");
    // Before any signal the header must already say offline. The colours are set on the labels
    // themselves, and the comparison is with the exact text.
    EXPECT_EQ(dot->styleSheet(), QStringLiteral("background-color: #EB5976;"));
    EXPECT_EQ(text->styleSheet(), QStringLiteral("color: #8395A7;"));
    EXPECT_EQ(text->text(), QStringLiteral("Offline"));

    // Goes online and back again, so a state that can be entered but not left would be found.
    header.OnChatConnectionStateChanged(true);
    EXPECT_EQ(dot->styleSheet(), QStringLiteral("background-color: #3ED8AF;"));
    EXPECT_EQ(text->styleSheet(), QStringLiteral("color: #3EBFD8;"));
    EXPECT_EQ(text->text(), QStringLiteral("Online"));

    header.OnChatConnectionStateChanged(false);
    EXPECT_EQ(dot->styleSheet(), QStringLiteral("background-color: #EB5976;"));
    EXPECT_EQ(text->text(), QStringLiteral("Offline"));
}

TEST(ChatHeaderWidgetTest, ShowsThisMachineWithInitialsKeepingCase) {
    ChatHeaderWidget header(nullptr);
    // The name differs from machine to machine, so the expected texts are computed from it, and
    // the initials with the program's own function.
    const QString host = QSysInfo::machineHostName();
    EXPECT_EQ(Child<QLabel>(header, "DeviceNameLabel")->text(), host);
    EXPECT_EQ(Child<QLabel>(header, "AvatarInitialsNameLabel")->text(),
              QString::fromStdString(BuildInitials(host.toStdString())));
}

// ---- Specialist list and dialog ----

TEST(SpecialistModelTest, OffersNamesForDisplayAndEditOnly) {
    SpecialistModel model(nullptr);
    QSignalSpy reset(&model, &SpecialistModel::modelReset);
    model.populate({UserChat{"Zaz", 1, "zaz"}, UserChat{"Der Irada", 3, "aperez"}});
    // Filling the model is announced as one reset, however many specialists it gets.
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Der Irada"));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).toString(), QStringLiteral("Zaz"));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    // Row 5 does not exist, so index() gives an invalid index, and the model has to answer that
    // with an empty value.
    EXPECT_FALSE(model.data(model.index(5, 0), Qt::DisplayRole).isValid());
    // Gives the whole record behind a row, for the values that no role offers.
    EXPECT_EQ(model.getData(1).userName, "aperez");
    EXPECT_EQ(model.getData(1).tenantId, 3);

    // Filling replaces what was there, so an empty list clears the model.
    model.populate({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(SpecialistInfoDialogTest, ShowsTheNameAndHidesOnClose) {
    EnglishCatalogue english;
    ASSERT_TRUE(english.loaded());
    SpecialistInfoDialog dialog(QStringLiteral("Der Irada"), nullptr);
    auto* label = Child<QLabel>(dialog, "SpecialistNameInfoLabel");
    EXPECT_EQ(label->text(), QStringLiteral("Der Irada"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("User name"));
    // The name can be changed on an existing dialog, which allows one dialog to serve several
    // specialists.
    dialog.SetSpecialistName(QStringLiteral("Zaz"));
    EXPECT_EQ(label->text(), QStringLiteral("Zaz"));
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
    // The click goes through the button itself, so its connection to the dialog is tested too. The
    // dialog is only hidden and can still be asked afterwards.
    Child<QPushButton>(dialog, "CloseDialogPushButton")->click();
    EXPECT_FALSE(dialog.isVisible());
}
