/*
 * Checks the state badge in the header and the About page as plain widgets, without a main window
 * or an agent. The header tests take states from a StateStore, hand them to the widget and read
 * back the label's text and style sheet. The page tests compare geometry, texts and pictures with
 * the form's values, before and after the page is shown. Labels are found by object name, so
 * renaming one in a form breaks the tests here.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "Services/statestore.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "fakes/faketranslator.h"

namespace {

using tavero::orv::services::StateStore;

// A missing label is reported by name and returned as null. Tests that go on to use the pointer
// several times stop with an ASSERT first.
QLabel* Label(QWidget& widget, const char* name) {
    auto* label = widget.findChild<QLabel*>(QString::fromUtf8(name));
    EXPECT_NE(label, nullptr) << name;
    return label;
}

// %2 occurs twice, so border and text share the foreground: "#AA040506" and "#010203" give that
// background with border and text both in #010203. The form's own style has line breaks between
// its parts and is therefore spelled out in its test.
QString BadgeStyle(const char* background, const char* foreground) {
    return QStringLiteral("background-color: %1; border: 2px solid %2; border-radius: 10px; color: %2;")
        .arg(QString::fromUtf8(background), QString::fromUtf8(foreground));
}

TEST(HeaderWidget, FormDefaults) {
    HeaderWidget header;
    EXPECT_EQ(header.objectName(), QStringLiteral("HeaderWidget"));
    EXPECT_EQ(header.size(), QSize(840, 28));
    QLabel* state = Label(header, "StateLabel");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->geometry(), QRect(670, 0, 134, 26));
    EXPECT_EQ(state->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(state->wordWrap());
    EXPECT_EQ(state->text(), QStringLiteral("StatusLabel"));
    EXPECT_EQ(state->styleSheet(),
              QStringLiteral("background-color: #33CCCCCC; \nborder: 2px solid #B3B3B3;\n"
                             "border-radius: 10px;\ncolor: #B3B3B3;"));
}

// The backgrounds are in Qt's #AARRGGBB form: the leading 33 is an alpha of 51 out of 255, a fifth
// of full opacity. The foregrounds have no alpha part.
struct BadgeCase {
    int stateType;
    const char* english;
    const char* background;
    const char* foreground;
};

class HeaderBadge : public testing::TestWithParam<BadgeCase> {};

TEST_P(HeaderBadge, ShowsTranslatedTextInTheStateColours) {
    const BadgeCase& badge = GetParam();
    FakeTranslator translator;
    // The translator's context is the widget's class name. The expected words come from these four
    // entries and not from the shipped catalogue.
    translator.Add("HeaderWidget", "NoServiceState", QStringLiteral("NO SERVICE"));
    translator.Add("HeaderWidget", "OfflineState", QStringLiteral("OFFLINE"));
    translator.Add("HeaderWidget", "OnlineState", QStringLiteral("ONLINE"));
    translator.Add("HeaderWidget", "NoSupportGroupState", QStringLiteral("NO SUPPORT GROUP"));

    HeaderWidget header;
    header.OnStateChanged(StateStore().GetState(badge.stateType));
    QLabel* state = Label(header, "StateLabel");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), QString::fromUtf8(badge.english));
    EXPECT_EQ(state->styleSheet(), BadgeStyle(badge.background, badge.foreground));
    // Only text and style change; the form's placement stays.
    EXPECT_EQ(state->geometry(), QRect(670, 0, 134, 26));
}

// StateStore answers the unknown type 42 with the same state as -1, so a number it does not know
// shows as NO SERVICE.
INSTANTIATE_TEST_SUITE_P(States, HeaderBadge,
                         testing::Values(BadgeCase{1, "ONLINE", "#333ED8AF", "#3ED8AF"},
                                         BadgeCase{0, "OFFLINE", "#33CCCCCC", "#B3B3B3"},
                                         BadgeCase{4, "NO SUPPORT GROUP", "#33FFA366", "#FFA366"},
                                         BadgeCase{-1, "NO SERVICE", "#33EB5976", "#EB5976"},
                                         BadgeCase{42, "NO SERVICE", "#33EB5976", "#EB5976"}));

// No translator is installed here, so the lookup gives back the key itself. One left behind by
// another test would break this.
TEST(HeaderWidget, KeyWithoutCatalogueEntryIsShownAsIs) {
    HeaderWidget header;
    header.SetDefaultState(StateStore().GetState(1));
    EXPECT_EQ(Label(header, "StateLabel")->text(), QStringLiteral("OnlineState"));
}

// The two colours differ so that a swap shows up: SetState takes the foreground first, BadgeStyle
// the background.
TEST(HeaderWidget, SetStateTakesForegroundBeforeBackground) {
    HeaderWidget header;
    header.SetState("AnyKey", QStringLiteral("#010203"), QStringLiteral("#AA040506"));
    EXPECT_EQ(Label(header, "StateLabel")->styleSheet(), BadgeStyle("#AA040506", "#010203"));
}

TEST(MainWidget, FormDefaults) {
    MainWidget page;
    EXPECT_EQ(page.objectName(), QStringLiteral("MainWidget"));
    // Equal minimum and maximum sizes fix the page at 840 by 551.
    EXPECT_EQ(page.minimumSize(), QSize(840, 551));
    EXPECT_EQ(page.maximumSize(), QSize(840, 551));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(Label(page, "BackgroundLabel")->geometry(), QRect(0, 0, 841, 551));
    EXPECT_EQ(Label(page, "AboutIconLabel")->geometry(), QRect(130, 215, 61, 41));
    QLabel* name = Label(page, "AppNameLabel");
    EXPECT_EQ(name->geometry(), QRect(210, 215, 420, 40));
    EXPECT_EQ(name->font().family(), QStringLiteral("Lederman"));
    EXPECT_EQ(name->font().pointSize(), 20);
    EXPECT_EQ(Label(page, "VersionLabel")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QLabel* number = Label(page, "VersionNumberLabel");
    EXPECT_EQ(number->geometry(), QRect(420, 255, 200, 30));
    EXPECT_EQ(number->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Until the agent reports a version the form's text (the key) shows.
    EXPECT_EQ(number->text(), QStringLiteral("VersionNumberLabel"));
    EXPECT_FALSE(number->wordWrap());
}

// Before show() the label has no picture at all, which keeps the cost of decoding away from the
// start. Hiding and showing the page again must leave the picture in place.
TEST(MainWidget, BackgroundIsDecodedOnlyWhenThePageIsShown) {
    MainWidget page;
    EXPECT_TRUE(Label(page, "BackgroundLabel")->pixmap().isNull());
    // The form's other picture is small and comes with the form.
    EXPECT_EQ(Label(page, "AboutIconLabel")->pixmap().size(), QSize(61, 41));
    page.show();
    EXPECT_EQ(Label(page, "BackgroundLabel")->pixmap().size(), QSize(841, 551));
    page.hide();
    page.show();
    EXPECT_EQ(Label(page, "BackgroundLabel")->pixmap().size(), QSize(841, 551));
}

// The spaces around " 4.2.1-beta " must survive, so the text is not trimmed. OnVersionChanged and
// SetVersionNumber write to the same label, and a null string clears it.
TEST(MainWidget, NameAndVersionAreShownUnchanged) {
    MainWidget page;
    page.SetAppName(QStringLiteral("Tavero Orvian Workstation"));
    EXPECT_EQ(Label(page, "AppNameLabel")->text(), QStringLiteral("Tavero Orvian Workstation"));

    page.OnVersionChanged(QStringLiteral(" 4.2.1-beta "));
    EXPECT_EQ(Label(page, "VersionNumberLabel")->text(), QStringLiteral(" 4.2.1-beta "));
    page.SetVersionNumber(QStringLiteral("5.0"));
    EXPECT_EQ(Label(page, "VersionNumberLabel")->text(), QStringLiteral("5.0"));
    page.OnVersionChanged(QString());
    EXPECT_TRUE(Label(page, "VersionNumberLabel")->text().isEmpty());
}

}  // namespace
