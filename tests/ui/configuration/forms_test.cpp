// Form structure of the settings page, the configuration-code page and the two confirmation
// windows: the style sheet and the catalogue address widgets by these names and texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "Views/codesettingswidget.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/settingswidget.h"
#include "configuration/configtesthelpers.h"
#include "fakes/modaldialogwatcher.h"

namespace {

// One expected row of a form, compared by ExpectWidget with the live widget. Name, class and
// parent are checked for each row. Geometry and text are checked only when the row supplies them.
struct WidgetCase {
    const char* name;
    const char* className;
    const char* parent;
    // Relative to the parent widget. An empty {} gives a null rectangle, which turns the geometry
    // check off. Rows use it for widgets whose place is decided by a layout and not by fixed
    // numbers.
    QRect geometry;
    const char* text;  // text, or placeholder of a line edit; nullptr: not checked
};

// Finds the widget by object name anywhere below root and compares it with the row. The ASSERT
// checks return from this function only, so a missing widget ends its own row and the caller's
// loop goes on with the next one. The trace adds the row's name to each failure.
void ExpectWidget(const QWidget& root, const WidgetCase& c) {
    SCOPED_TRACE(c.name);
    auto* widget = root.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr);
    // inherits() also accepts a subclass of the named class. On failure the message shows the
    // class the widget really has.
    EXPECT_TRUE(widget->inherits(c.className)) << widget->metaObject()->className();
    ASSERT_NE(widget->parentWidget(), nullptr);
    // The geometry numbers are offsets inside this parent, so the same rectangle under another
    // parent would be another place on the page.
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
    if (!c.geometry.isNull()) {
        EXPECT_EQ(widget->geometry(), c.geometry);
    }
    // nullptr and "" differ: nullptr skips the text check, while "" demands that the text is
    // empty. Frames and plain container widgets have no branch below, so their rows carry nullptr.
    if (c.text == nullptr) {
        return;
    }
    const QString expected = QString::fromLatin1(c.text);
    // A line edit is compared by its placeholder, and its real text must still be empty. Rows
    // therefore describe a form nobody has filled in yet, and the check has to run before a test
    // writes into a field.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_EQ(edit->placeholderText(), expected);
        EXPECT_TRUE(edit->text().isEmpty());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_EQ(label->text(), expected);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        EXPECT_EQ(button->text(), expected);
    }
}

// Checks the font set on a line edit. family() returns the family that was asked for, not the one
// the system found, so this can pass without the font file being loaded.
void ExpectFormFont(const QWidget& root, const char* name) {
    SCOPED_TRACE(name);
    auto* edit = root.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->font().family(), QStringLiteral("Lederman"));
    EXPECT_EQ(edit->font().pointSize(), 14);
    EXPECT_EQ(edit->font().weight(), QFont::Normal);
    EXPECT_FALSE(edit->font().italic());
}

// Expected form of the settings page, with each rectangle relative to its parent. For example, in
// AuthorizationOnePasswordFrame the message frame ends at 10 + 371 = 381 and the random password
// frame starts at 390, so the two stand side by side. Moving a frame changes one row, because its
// children keep their offsets.
const WidgetCase kSettingsWidgets[] = {
    {"frame_3", "QFrame", "SettingsWidget", {20, 10, 801, 180}, nullptr},
    {"ConfigurationLabel", "QLabel", "frame_3", {10, 5, 300, 25}, "Configuration"},
    {"UrlHostLabel", "QLabel", "frame_3", {10, 30, 300, 25}, "UrlHostLabel"},
    {"UrlHostLineEdit", "QLineEdit", "frame_3", {10, 60, 780, 25}, "ConfigurationInputHost"},
    {"line", "QFrame", "frame_3", {10, 95, 780, 1}, nullptr},
    {"GroupCodeLabel", "QLabel", "frame_3", {10, 105, 300, 25}, "GroupCodeLabel"},
    {"GroupCodeLineEdit", "QLineEdit", "frame_3", {10, 135, 780, 25}, "ConfigurationInputGroupCode"},
    {"line_3", "QFrame", "frame_3", {10, 170, 780, 1}, nullptr},
    {"frame_2", "QFrame", "SettingsWidget", {20, 200, 801, 300}, nullptr},
    {"AuthorizationLabel", "QLabel", "frame_2", {10, 5, 300, 25}, "Authorization"},
    {"AuthorizationConfirmUserFrame", "QFrame", "frame_2", {10, 30, 780, 50}, nullptr},
    {"AuthorizationConfirmUserCheckBox",
     "QCheckBox",
     "AuthorizationConfirmUserFrame",
     {10, 10, 300, 25},
     "AuthorizationLabelConfirmUser"},
    {"line_2", "QFrame", "frame_2", {10, 90, 780, 1}, nullptr},
    {"AuthorizationPasswordMessageLabel",
     "QLabel",
     "frame_2",
     {10, 100, 540, 25},
     "AuthorizationPasswordMessage"},
    {"AuthorizationPasswordLabel", "QLabel", "frame_2", {10, 125, 300, 25}, "AuthorizationPassword"},
    {"AuthorizationPasswordConfirmLabel",
     "QLabel",
     "frame_2",
     {410, 125, 300, 25},
     "AuthorizationPasswordConfirm"},
    {"AuthorizationInputPasswordLineEdit",
     "QLineEdit",
     "frame_2",
     {10, 155, 380, 22},
     "AuthorizationInputPassword"},
    {"AuthorizationInputPasswordConfirmLineEdit",
     "QLineEdit",
     "frame_2",
     {410, 155, 380, 22},
     "AuthorizationInputPasswordConfirm"},
    {"line_4", "QFrame", "frame_2", {10, 190, 780, 1}, nullptr},
    {"AuthorizationOnePasswordFrame", "QFrame", "frame_2", {10, 210, 780, 80}, nullptr},
    {"IsOneTimePasswordEnabledCheckBox",
     "QCheckBox",
     "AuthorizationOnePasswordFrame",
     {10, 10, 300, 25},
     "AuthorizationLabelOnePassword"},
    {"AuthorizationMessageOnePasswordFrame",
     "QFrame",
     "AuthorizationOnePasswordFrame",
     {10, 40, 371, 25},
     nullptr},
    {"InfoIconLabel", "QLabel", "AuthorizationMessageOnePasswordFrame", {10, 3, 16, 16}, ""},
    {"AuthorizationMessageOnePasswordLabel",
     "QLabel",
     "AuthorizationMessageOnePasswordFrame",
     {30, 3, 335, 16},
     "AuthorizationMessageOnePassword"},
    {"AuthorizationRandomOnePasswordFrame",
     "QFrame",
     "AuthorizationOnePasswordFrame",
     {390, 0, 381, 80},
     nullptr},
    {"AuthorizationRandomOnePasswordLabel",
     "QLabel",
     "AuthorizationRandomOnePasswordFrame",
     {10, 10, 300, 25},
     "AuthorizationRandomOnePassword"},
    {"RefreshOneTimePasswordPushButton",
     "QPushButton",
     "AuthorizationRandomOnePasswordFrame",
     {320, 10, 18, 18},
     ""},
    {"CopyOneTimePasswordPushButton",
     "QPushButton",
     "AuthorizationRandomOnePasswordFrame",
     {345, 10, 18, 18},
     ""},
    {"AuthorizationRandomOnePasswordLineEdit",
     "QLineEdit",
     "AuthorizationRandomOnePasswordFrame",
     {10, 40, 361, 22},
     ""},
    {"layoutWidget", "QWidget", "SettingsWidget", {20, 510, 801, 31}, nullptr},
    {"CancelPushButton", "QPushButton", "layoutWidget", {}, "CANCEL"},
    {"OkPushButton", "QPushButton", "layoutWidget", {}, "OK"},
};

// gtest builds a new fixture for each test, so a box checked or a field filled in one test doesn't
// carry over to the next.
class SettingsFormTest : public testing::Test {
protected:
    SettingsWidget page_{nullptr};

    // Works for layouts as well as widgets, since findChild searches all QObject children by type
    // and name. It uses EXPECT_NE because ASSERT_NE needs a function that returns void. The
    // missing name is thus reported before the caller uses the pointer.
    template <typename T>
    T* Find(const char* name) {
        auto* widget = page_.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(SettingsFormTest, WidgetsHaveTheirNamesParentsGeometryAndTextKeys) {
    EXPECT_EQ(page_.objectName(), QStringLiteral("SettingsWidget"));
    // The blocks of the table fit this size: the frames end at 20 + 801 = 821 of 840 across, and
    // the button row ends at 510 + 31 = 541 of 551 down.
    EXPECT_EQ(page_.size(), QSize(840, 551));
    for (const auto& c : kSettingsWidgets) {
        ExpectWidget(page_, c);
    }
    for (const char* name :
         {"UrlHostLineEdit", "GroupCodeLineEdit", "AuthorizationInputPasswordLineEdit",
          "AuthorizationInputPasswordConfirmLineEdit", "AuthorizationRandomOnePasswordLineEdit"}) {
        ExpectFormFont(page_, name);
    }
}

TEST_F(SettingsFormTest, FieldPropertiesMatchTheirRoles) {
    EXPECT_EQ(Find<QLineEdit>("AuthorizationInputPasswordLineEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Find<QLineEdit>("AuthorizationInputPasswordConfirmLineEdit")->echoMode(), QLineEdit::Password);
    auto* oneTimePassword = Find<QLineEdit>("AuthorizationRandomOnePasswordLineEdit");
    EXPECT_EQ(oneTimePassword->echoMode(), QLineEdit::Normal);
    // The one-time password is shown in plain text but can't be typed over, unlike the two
    // password fields above, which hide their input.
    EXPECT_TRUE(oneTimePassword->isReadOnly());
    EXPECT_FALSE(Find<QCheckBox>("IsOneTimePasswordEnabledCheckBox")->isChecked());

    for (const char* name : {"RefreshOneTimePasswordPushButton", "CopyOneTimePasswordPushButton"}) {
        auto* button = Find<QPushButton>(name);
        // Equal minimum and maximum sizes pin the button to 18 x 18, the same size its row in the
        // table expects.
        EXPECT_EQ(button->minimumSize(), QSize(18, 18)) << name;
        EXPECT_EQ(button->maximumSize(), QSize(18, 18)) << name;
        EXPECT_EQ(button->iconSize(), QSize(12, 18)) << name;
        EXPECT_FALSE(button->icon().pixmap(QSize(12, 18)).isNull()) << name;  // found in the resources
    }
    for (const char* name : {"CancelPushButton", "OkPushButton"}) {
        EXPECT_EQ(Find<QPushButton>(name)->minimumSize(), QSize(107, 29)) << name;
    }
    EXPECT_EQ(Find<QLabel>("InfoIconLabel")->styleSheet(), QStringLiteral("background-color: transparent;"));
    EXPECT_FALSE(Find<QLabel>("InfoIconLabel")->pixmap().isNull());

    auto* layout = Find<QHBoxLayout>("horizontalLayout");
    EXPECT_EQ(layout->spacing(), 15);
    EXPECT_EQ(layout->contentsMargins(), QMargins(8, 0, 8, 0));
    // The count is asserted because itemAt() returns null past the end and the next lines
    // dereference its result. The single spacer comes before both buttons, so Cancel and OK stand
    // together after it.
    ASSERT_EQ(layout->count(), 3);
    ASSERT_NE(layout->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(1)->widget()->objectName(), QStringLiteral("CancelPushButton"));
    EXPECT_EQ(layout->itemAt(2)->widget()->objectName(), QStringLiteral("OkPushButton"));
}

// Walks the focus chain from the first field and notes each listed name the first time it turns
// up. The result is the real order of these widgets, which must equal the expected list. The
// read-only password field comes last, after the OK button.
TEST_F(SettingsFormTest, KeyboardFocusFollowsTheFormOrder) {
    const QStringList order = {"UrlHostLineEdit",
                               "GroupCodeLineEdit",
                               "AuthorizationConfirmUserCheckBox",
                               "AuthorizationInputPasswordLineEdit",
                               "AuthorizationInputPasswordConfirmLineEdit",
                               "IsOneTimePasswordEnabledCheckBox",
                               "RefreshOneTimePasswordPushButton",
                               "CopyOneTimePasswordPushButton",
                               "CancelPushButton",
                               "OkPushButton",
                               "AuthorizationRandomOnePasswordLineEdit"};
    QStringList seen;
    QWidget* widget = Find<QWidget>("UrlHostLineEdit");
    // The focus chain is a ring without a null end. If a listed widget were missing from it, the
    // walk would circle for ever, so it stops after 200 steps and the comparison below fails
    // instead.
    for (int steps = 0; steps < 200 && seen.size() < order.size(); ++steps) {
        // The chain also runs through labels, frames and other widgets that the list doesn't name.
        // They are passed over, so adding one of those to the form doesn't disturb this test.
        if (order.contains(widget->objectName()) && !seen.contains(widget->objectName())) {
            seen << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(seen, order);
}

TEST_F(SettingsFormTest, OneTimePasswordFramesFollowTheSwitch) {
    auto* message = Find<QWidget>("AuthorizationMessageOnePasswordFrame");
    auto* random = Find<QWidget>("AuthorizationRandomOnePasswordFrame");
    // The page is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the frame would appear if the page were shown.
    EXPECT_FALSE(message->isVisibleTo(&page_));
    EXPECT_FALSE(random->isVisibleTo(&page_));

    ModalDialogWatcher watcher;  // checking the box asks for a password; without an agent that fails
    // The frames are expected to appear although the password request fails: they follow the state
    // of the box and not the outcome of the request. The watcher is created first so that it is in
    // place when this line brings up a dialog.
    Find<QCheckBox>("IsOneTimePasswordEnabledCheckBox")->setChecked(true);
    EXPECT_TRUE(message->isVisibleTo(&page_));
    EXPECT_TRUE(random->isVisibleTo(&page_));
    Find<QCheckBox>("IsOneTimePasswordEnabledCheckBox")->setChecked(false);
    EXPECT_FALSE(message->isVisibleTo(&page_));
    EXPECT_FALSE(random->isVisibleTo(&page_));
}

// The dots are real text in the fields and not a placeholder, so the test reads text(). They stand
// for a configured password whose characters are not passed to the page: OnMainPasswordConfigured
// receives only a bool. Passing false must empty both fields again.
TEST_F(SettingsFormTest, ConfiguredPasswordShowsTheEightDotPlaceholderInBothFields) {
    auto* password = Find<QLineEdit>("AuthorizationInputPasswordLineEdit");
    auto* confirmation = Find<QLineEdit>("AuthorizationInputPasswordConfirmLineEdit");
    page_.OnMainPasswordConfigured(true);
    EXPECT_EQ(password->text(), QStringLiteral("........"));
    EXPECT_EQ(confirmation->text(), QStringLiteral("........"));
    page_.OnMainPasswordConfigured(false);
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(confirmation->text().isEmpty());
}

TEST(CodeSettingsFormTest, WidgetsHaveTheirNamesParentsGeometryAndTextKeys) {
    CodeSettingsWidget page(nullptr);
    EXPECT_EQ(page.objectName(), QStringLiteral("CodeSettingsWidget"));
    // Equal minimum and maximum sizes fix the page at 840 x 551, the size the settings page also
    // has.
    EXPECT_EQ(page.minimumSize(), QSize(840, 551));
    EXPECT_EQ(page.maximumSize(), QSize(840, 551));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Form"));
    // The line edit and the button have no geometry here because horizontalLayout places them.
    // Only the box around them has fixed numbers: it ends at 70 + 41 = 111, above the line at 125.
    const WidgetCase widgets[] = {
        {"frame", "QFrame", "CodeSettingsWidget", {20, 10, 800, 151}, nullptr},
        {"CodeSettingsTitleLabel", "QLabel", "frame", {10, 10, 180, 25}, "ConfigurationLabel"},
        {"CodeSettingsLabel", "QLabel", "frame", {10, 35, 180, 25}, "CodeSettingsLabel"},
        {"horizontalLayoutWidget", "QWidget", "frame", {10, 70, 781, 41}, nullptr},
        {"ConfigurationCodeLineEdit", "QLineEdit", "horizontalLayoutWidget", {}, "Enter configuration code"},
        {"SendPushButton", "QPushButton", "horizontalLayoutWidget", {}, "SEND"},
        {"line", "QFrame", "frame", {10, 125, 780, 1}, nullptr},
    };
    for (const auto& c : widgets) {
        ExpectWidget(page, c);
    }
    ExpectFormFont(page, "ConfigurationCodeLineEdit");
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("ConfigurationCodeLineEdit"))->echoMode(),
              QLineEdit::Normal);
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("SendPushButton"))->minimumSize(), QSize(107, 29));
    auto* layout = page.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout"));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    // Three items with a spacer in the middle, which keeps a gap between the code field and the
    // button. The count is asserted first because the following lines dereference the item at
    // index 1.
    ASSERT_EQ(layout->count(), 3);
    ASSERT_NE(layout->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(1)->spacerItem()->sizeHint(), QSize(20, 20));
}

// Heights of the fixed vertical gaps and the names of the widgets of a confirmation dialog's
// vertical layout, in order ("" for a gap, "horizontalLayout" for the button row).
struct LayoutEntry {
    const char* name;
    // Pixels of a fixed gap. 0 marks an entry that is a widget or the button row, and its name is
    // compared instead.
    int gap;
};

// Compares a dialog's vertical layout with the entries, item by item and in order, then checks the
// button row, which is the same in both windows. A negative spacing leaves the layout's spacing
// unchecked.
void ExpectDialogLayout(const QDialog& dialog, const std::vector<LayoutEntry>& entries, int spacing) {
    auto* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
    ASSERT_NE(layout, nullptr);
    if (spacing >= 0) {
        EXPECT_EQ(layout->spacing(), spacing);
    }
    // Must hold before the loop, which uses one index for both the layout and the entries.
    ASSERT_EQ(layout->count(), static_cast<int>(entries.size()));
    for (int i = 0; i < layout->count(); ++i) {
        SCOPED_TRACE(i);
        QLayoutItem* item = layout->itemAt(i);
        const auto& entry = entries[static_cast<std::size_t>(i)];
        // The entry decides what the item has to be. With a gap above 0 it must be a spacer of
        // exactly that height with a Fixed policy, so it can't stretch or shrink. With 0 a nested
        // layout or a widget is expected, and a spacer in that place fails the widget assertion
        // below.
        if (entry.gap > 0) {
            ASSERT_NE(item->spacerItem(), nullptr);
            EXPECT_EQ(item->spacerItem()->sizeHint().height(), entry.gap);
            EXPECT_EQ(item->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        } else if (item->layout() != nullptr) {
            EXPECT_EQ(item->layout()->objectName(), QString::fromLatin1(entry.name));
        } else {
            ASSERT_NE(item->widget(), nullptr);
            EXPECT_EQ(item->widget()->objectName(), QString::fromLatin1(entry.name));
        }
    }
    auto* buttons = dialog.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->spacing(), 15);
    EXPECT_EQ(buttons->contentsMargins().left(), 8);
    EXPECT_EQ(buttons->contentsMargins().right(), 8);
    // Here a spacer stands on each side of the two buttons, while the button row of the settings
    // page has only the one in front.
    ASSERT_EQ(buttons->count(), 4);
    EXPECT_NE(buttons->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(buttons->itemAt(1)->widget()->objectName(), QStringLiteral("CancelPushButton"));
    EXPECT_EQ(buttons->itemAt(2)->widget()->objectName(), QStringLiteral("OkPushButton"));
    EXPECT_NE(buttons->itemAt(3)->spacerItem(), nullptr);
    for (const char* name : {"CancelPushButton", "OkPushButton"}) {
        EXPECT_EQ(dialog.findChild<QPushButton*>(QString::fromLatin1(name))->minimumSize(), QSize(107, 29));
    }
}

// Checks one centred label of a dialog. nameLike adds two checks, left-to-right direction and no
// word wrap, for labels whose text has to stay on a single line.
void ExpectLabel(const QDialog& dialog, const char* name, int pointSize, const char* text, bool nameLike) {
    SCOPED_TRACE(name);
    auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().pointSize(), pointSize);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->text(), QString::fromUtf8(text));
    if (nameLike) {
        EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
        EXPECT_FALSE(label->wordWrap());
    }
}

// The confirmation windows connect at construction; nobody listens here, so they come up without
// a connection after the error dialog.
class ConfirmationFormTest : public testing::Test {
protected:
    // The fixture's members exist before the test body builds a window, so the timeouts and the
    // dialog watcher are already in place when the window tries to connect. They are also
    // destroyed after the window, which is a local of the test.
    configtest::ScopedAgentTimeouts timeouts_{1};
    ModalDialogWatcher watcher_;
    const int port_ = configtest::UnusedLoopbackPort();
};

TEST_F(ConfirmationFormTest, SessionWindowForm) {
    ConfirmUserWindow window(QString(), port_, nullptr, false);
    EXPECT_EQ(window.objectName(), QStringLiteral("ConfirmUserWindow"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("UserConfirm"));
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window.isModal());
    EXPECT_FALSE(window.windowIcon().pixmap(QSize(16, 16)).isNull());
    EXPECT_EQ(window.size(), QSize(400, 280));
    // Comparing the whole number catches an extra flag as well as a missing one. In Qt's values
    // 0x3 is a dialog window, 0x40000 keeps it on top, and 0x2000000 asks for customised window
    // decorations.
    EXPECT_EQ(static_cast<unsigned>(window.windowFlags()), 0x2040003u);
    // The gaps add up to 30 + 28 + 38 + 38 = 134 and the top and bottom margins checked below to
    // 12 + 10 = 22. Of the 280 pixels of height, 124 remain for the three labels, the button row
    // and the spacing, so raising a gap or a font size uses up that rest.
    ExpectDialogLayout(window,
                       // Gaps that fit the texts in the program's fonts into 400 x 280.
                       {{"", 30},
                        {"ConfirmUserTitleLabel", 0},
                        {"", 28},
                        {"IncomingRequestLabel", 0},
                        {"UserNameSpecialistLabel", 0},
                        {"", 38},
                        {"horizontalLayout", 0},
                        {"", 38}},
                       2);
    auto* layout = window.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
    EXPECT_EQ(layout->contentsMargins().top(), 12);
    EXPECT_EQ(layout->contentsMargins().bottom(), 10);
    ExpectLabel(window, "ConfirmUserTitleLabel", 24, "SupportSessionRequestTitle", false);
    ExpectLabel(window, "IncomingRequestLabel", 18, "There is a request from the specialist", false);
    ExpectLabel(window, "UserNameSpecialistLabel", 21, "", true);  // empty until a request names someone
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("CancelPushButton"))->text(),
              QStringLiteral("CANCEL"));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->text(), QStringLiteral("OK"));
}

// The program's style sheet and fonts for one test: its fonts are larger than the forms' own.
class ProgramStyle {
public:
    // Registers the fonts before setting the sheet, so that a family from these files is already
    // known when widgets are styled. Both settings apply to the whole application and last until
    // the destructor runs.
    ProgramStyle() {
        for (const char* font :
             {":/Resources/Fonts/Lederman-Regular.ttf", ":/Resources/Fonts/Lederman-Medium.ttf"}) {
            // The returned id is the only handle for removing the font again, so it is kept for
            // the destructor.
            fonts_.push_back(QFontDatabase::addApplicationFont(QString::fromLatin1(font)));
        }
        QFile sheet(QStringLiteral(":/Resources/Stylesheets/global-styles.qss"));
        // A constructor can't use ASSERT_TRUE, which returns from the function, so a sheet that
        // fails to open is reported and the code goes on.
        EXPECT_TRUE(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromLatin1(sheet.readAll()));
    }
    // Puts the application back to no style sheet and unloads the fonts. Without this, tests that
    // run later in the same process would measure their widgets in this look.
    ~ProgramStyle() {
        qApp->setStyleSheet(QString());
        for (const int font : fonts_) {
            QFontDatabase::removeApplicationFont(font);
        }
    }
    // A copy would reset the style and remove the same font ids a second time, while the first
    // object is still in use.
    ProgramStyle(const ProgramStyle&) = delete;
    ProgramStyle& operator=(const ProgramStyle&) = delete;

private:
    std::vector<int> fonts_;
};

// Shown with the program's style, each window keeps its 400 x 280 and shows every text whole.
TEST_F(ConfirmationFormTest, ConfirmationWindowsFitTheirSizeWithTheProgramsStyle) {
    // Declared before the windows, so they are built with the style in place and destroyed before
    // it is taken away.
    ProgramStyle style;
    ConfirmUserWindow session(QString(), port_, nullptr, false);
    ConfirmUpdateWindow update(port_, nullptr, false);
    for (QDialog* window : std::initializer_list<QDialog*>{&session, &update}) {
        SCOPED_TRACE(window->objectName().toStdString());
        // Sizes are settled only once the window is shown: the style sheet is applied to the
        // children and the layout places them. The checks below read those final values.
        window->show();
        // A layout that needs more than 280 pixels would push the window beyond its intended
        // height. This check points to the cause, and the next one to the effect.
        EXPECT_LE(window->layout()->minimumSize().height(), 280);
        EXPECT_EQ(window->size(), QSize(400, 280));
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(child) != nullptr || qobject_cast<QPushButton*>(child) != nullptr) {
                // minimumSizeHint() is computed from the text in the font now in use. A label or
                // button lower than that would have its text cut off.
                EXPECT_GE(child->height(), child->minimumSizeHint().height())
                    << child->objectName().toStdString();
                // geometry() is relative to the child's parent. Comparing it with the window's own
                // rectangle therefore fits labels and buttons that sit directly in the dialog, as
                // widgets placed by its layouts do.
                EXPECT_TRUE(window->rect().contains(child->geometry())) << child->objectName().toStdString();
            }
        }
        window->hide();
    }
}

TEST_F(ConfirmationFormTest, UpdateWindowForm) {
    ConfirmUpdateWindow window(port_, nullptr, false);
    EXPECT_EQ(window.objectName(), QStringLiteral("ConfirmUpdateWindow"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("UpdateTitleWindow"));
    EXPECT_EQ(window.size(), QSize(400, 280));
    EXPECT_EQ(static_cast<unsigned>(window.windowFlags()), 0x2040003u);
    // The gaps take 18 + 18 + 50 + 9 = 95 of the 280 pixels. The final -1 leaves out the spacing
    // check, so this window's spacing is not pinned by the test.
    ExpectDialogLayout(window,
                       {{"", 18},
                        {"UpdateTitleLabel", 0},
                        {"", 18},
                        {"UpdatePart1Label", 0},
                        {"UpdatePart2Label", 0},
                        {"", 50},
                        {"horizontalLayout", 0},
                        {"", 9}},
                       -1);
    ExpectLabel(window, "UpdateTitleLabel", 24, "UpdateTitle", false);
    ExpectLabel(window, "UpdatePart1Label", 21, "UpdatePart1", false);
    // The second part gets the stricter single-line checks, like the specialist's name in the
    // session window.
    ExpectLabel(window, "UpdatePart2Label", 21, "UpdatePart2", true);
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("CancelPushButton"))->text(),
              QStringLiteral("Later"));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->text(), QStringLiteral("Now"));
}

// Adds a bool parameter to the confirmation fixture, so the timeouts, the watcher and the unused
// port are set up anew for each value.
class ConfirmationTitleTest : public ConfirmationFormTest, public testing::WithParamInterface<bool> {};

TEST_P(ConfirmationTitleTest, ApplicationTitleAddsTheTitleBarFlag) {
    const bool useApplicationTitle = GetParam();
    // Set before the windows are built, since they are expected to carry this name as their title
    // when the parameter is true.
    QApplication::setApplicationDisplayName(QStringLiteral("Display Name"));
    // The two values differ by 0x1000, Qt's hint for a title bar. All other flags must stay the
    // same in both cases.
    const unsigned expectedFlags = useApplicationTitle ? 0x2041003u : 0x2040003u;
    ConfirmUserWindow user(QString(), port_, nullptr, useApplicationTitle);
    ConfirmUpdateWindow update(port_, nullptr, useApplicationTitle);
    EXPECT_EQ(static_cast<unsigned>(user.windowFlags()), expectedFlags);
    EXPECT_EQ(static_cast<unsigned>(update.windowFlags()), expectedFlags);
    EXPECT_EQ(user.windowTitle(),
              useApplicationTitle ? QStringLiteral("Display Name") : QStringLiteral("UserConfirm"));
    EXPECT_EQ(update.windowTitle(),
              useApplicationTitle ? QStringLiteral("Display Name") : QStringLiteral("UpdateTitleWindow"));
    // The display name belongs to the whole application, so it is cleared for later tests. The
    // checks above are all EXPECT, which carry on after a failure, so a failed comparison doesn't
    // skip this line.
    QApplication::setApplicationDisplayName(QString());
}

// Runs the test once with false, expecting the windows' own titles, and once with true, expecting
// the display name.
INSTANTIATE_TEST_SUITE_P(Titles, ConfirmationTitleTest, testing::Bool());

}  // namespace
