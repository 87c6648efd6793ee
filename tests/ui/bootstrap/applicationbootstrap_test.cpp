/*
 * Runs ConfigureApplicationUi against the test process's own QApplication and checks what it
 * leaves behind: the tray decision, plug-in paths, translators, font, style sheet and display
 * name. The fixture hands it an environment with a made-up tray answer, application folder and
 * languages, so a test picks its branch without depending on the machine; one test asks the real
 * system instead. Without a tray the call blocks in a modal box, so the helper that answers it
 * from a timer has to exist before the call. These settings belong to the whole process, so the
 * fixture clears or restores them after a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "Views/mainwidget.h"
#include "applicationbootstrap.h"
#include "applicationconstants.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/qstringprinter.h"

using tavero::orv::ApplicationUiEnvironment;
using tavero::orv::ConfigureApplicationUi;

namespace {

// The no-tray box must carry this as its window title, while kTitle must end up as the
// application's display name.
const QString kLabel = QStringLiteral("ORV");
const QString kTitle = QStringLiteral("Tavero Orvian Workstation");

// What the no-tray message box looked like when it was answered.
struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Kept as a flag, not as a pointer, because the test reads it after the box has been answered
    // and may be gone.
    bool hasParent = false;
};

// Answers the next modal message box with the given button, as a user would, and remembers it.
class MessageBoxAnswerer : public QObject {
public:
    // The tested call does not return while the box is open, but the box runs an event loop on the
    // same thread, so this timer still fires. Create the answerer before the call that opens the
    // box.
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(5);
    }
    // Empty until a box was found, so a test can also use it to prove that no box appeared.
    const std::optional<SeenMessageBox>& Seen() const { return seen_; }

private:
    // Runs every 5 ms until it finds a box. With no modal widget, or one that is not a message
    // box, the cast gives null and the next tick tries again.
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || seen_.has_value()) {
            return;
        }
        // Everything is copied before the click below, because the click ends the box.
        seen_ = SeenMessageBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                               box->parentWidget() != nullptr};
        // One answerer handles one box: polling ends here, and the check on seen_ above covers a
        // tick that is already on its way.
        timer_.stop();
        // The box returns null for a standard button it does not have. Rejecting it then keeps the
        // blocked call from waiting for ever, and the test fails on its expectations instead.
        if (QAbstractButton* button = box->button(answer_)) {
            button->click();
        } else {
            box->reject();
        }
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    std::optional<SeenMessageBox> seen_;
};

// Everything ConfigureApplicationUi changes is process-wide; each test starts from and leaves
// the plain application.
class ApplicationUiTest : public testing::Test {
protected:
    // A failed assertion here makes the framework skip the test body, so no test runs with an
    // unusable temporary folder.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Only the path matters: the folder is never created, and the tests compare plug-in paths
        // built from this text.
        appDir_ = root_.filePath(QStringLiteral("MacOS"));
        libraryPaths_ = QCoreApplication::libraryPaths();
        font_ = QApplication::font();
        displayName_ = QGuiApplication::applicationDisplayName();
    }

    // Undoes the bootstrap step by step. One test also calls this between its cases, so it has to
    // work more than once on the same saved values.
    void TearDown() override {
        // Deleting a translator also uninstalls it from the application. findChildren returns a
        // list of its own, so the deletions do not disturb the loop.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            delete translator;
        }
        qApp->setStyleSheet(QString());
        QApplication::setFont(font_);
        QGuiApplication::setApplicationDisplayName(displayName_);
        // True is the toolkit's default, and the abandoned-start test relies on finding it
        // unchanged.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        QCoreApplication::setLibraryPaths(libraryPaths_);
        // Removed, not restored, so a later test can tell from their absence that the bootstrap
        // did not set them.
        qunsetenv("QT_PLUGIN_PATH");
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        // An invalid variant deletes a dynamic property, which brings back the state "never
        // decided" that RunningWithoutTray reports as not valid.
        qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, QVariant());
    }

    // Has three outcomes: not valid when the start was abandoned before the decision, true without
    // a tray, false with one.
    static QVariant RunningWithoutTray() { return qApp->property(tavero::orv::kRunningWithoutTrayProperty); }

    // Builds the made-up system for one call. The tray answer is captured by value, so the
    // environment may be used after this function has returned.
    ApplicationUiEnvironment Environment(bool trayAvailable,
                                         QStringList uiLanguages = {QStringLiteral("en-US")},
                                         const char* locale = "en_US") const {
        ApplicationUiEnvironment environment{[trayAvailable] { return trayAvailable; }, appDir_,
                                             std::move(uiLanguages), QLocale(locale)};
        // With no waiting time a missing tray leads to the box at once; the test about waiting
        // sets its own bound.
        environment.trayWait = std::chrono::milliseconds(0);
        return environment;
    }

    QTemporaryDir root_;
    QString appDir_;
    QStringList libraryPaths_;
    QFont font_;
    QString displayName_;
};

// Close must make the call return false before it has changed anything, which is why the second
// half compares the settings with their saved or default values.
TEST_F(ApplicationUiTest, WithoutTrayClosingTheBoxAbandonsTheStart) {
    MessageBoxAnswerer answerer(QMessageBox::Close);
    EXPECT_FALSE(ConfigureApplicationUi(*qApp, kLabel, kTitle, Environment(false)));

    ASSERT_TRUE(answerer.Seen().has_value());
    const SeenMessageBox& box = *answerer.Seen();
    EXPECT_EQ(box.title, kLabel);
    EXPECT_EQ(box.text, QStringLiteral("I couldn't detect any system tray on this system"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // Exactly these two buttons: Close gives up the start and Ignore goes on without a tray.
    EXPECT_EQ(box.buttons, QMessageBox::Close | QMessageBox::Ignore);
    EXPECT_FALSE(box.hasParent);

    // Nothing else was configured.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QCoreApplication::libraryPaths(), libraryPaths_);
    EXPECT_NE(QGuiApplication::applicationDisplayName(), kTitle);
    EXPECT_TRUE(qApp->findChildren<QTranslator*>().isEmpty());
    EXPECT_FALSE(RunningWithoutTray().isValid());
}

TEST_F(ApplicationUiTest, WithoutTrayIgnoringTheBoxContinues) {
    MessageBoxAnswerer answerer(QMessageBox::Ignore);
    EXPECT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, Environment(false)));
    // Shows that the start went on because the box was answered, not because it never came up.
    EXPECT_TRUE(answerer.Seen().has_value());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    // The main window shows itself at start and ends the program when closed.
    EXPECT_EQ(RunningWithoutTray(), QVariant(true));
}

// A tray host that starts a moment after the program is waited for, within the bound: no box.
// One that does not come within it gets the box, after the whole bound.
TEST_F(ApplicationUiTest, TrayHostThatComesDuringTheWaitIsTakenWithoutTheBox) {
    struct Case {
        // With 3 the fourth question is answered "yes". A million stands for a host that does not
        // turn up within the 400 ms.
        int answersBeforeTheTray;  // how many times the tray question is answered "no"
        bool expectBox;
    };
    for (const Case c : {Case{3, false}, Case{1000000, true}}) {
        SCOPED_TRACE(c.answersBeforeTheTray);
        int asked = 0;
        ApplicationUiEnvironment environment = Environment(false);
        // Counts the questions as it answers them: for 3 it says no at 1, 2 and 3 and yes at 4. It
        // refers to variables of this loop pass, so the environment must not be used beyond it.
        environment.isSystemTrayAvailable = [&] { return ++asked > c.answersBeforeTheTray; };
        environment.trayWait = std::chrono::milliseconds(400);
        MessageBoxAnswerer answerer(QMessageBox::Ignore);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, environment));
        EXPECT_EQ(answerer.Seen().has_value(), c.expectBox);
        EXPECT_EQ(RunningWithoutTray(), QVariant(c.expectBox));
        if (c.expectBox) {
            // Only a lower bound can be checked, since the time until the box is answered is
            // included.
            EXPECT_GE(elapsed.elapsed(), 400);
        } else {
            // For the first case this is 4: once the answer is yes, the question is not asked
            // again.
            EXPECT_EQ(asked, c.answersBeforeTheTray + 1);
        }
        // Called by hand so that the second case also starts from the plain application. The
        // framework calls it again after the test and sets the same values once more.
        TearDown();
    }
}

TEST_F(ApplicationUiTest, ProductionEntryAsksTheRealSystemAndDoesNotHang) {
    // On a desktop with a real tray no box would come up, so there is nothing to check here.
    if (tavero::orv::SystemApplicationUiEnvironment().isSystemTrayAvailable()) {
        GTEST_SKIP() << "this display offers a tray";
    }
    // The offscreen platform offers no tray, so the box shows; a box dismissed without picking
    // Close lets the start go on.
    ModalDialogWatcher watcher;
    EXPECT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle));
    // The entries are joined into one text, so the message is found wherever the watcher recorded
    // it.
    EXPECT_TRUE(
        watcher.Seen().join(QLatin1Char('\n')).contains(QStringLiteral("I couldn't detect any system tray")))
        << watcher.Seen().join(QLatin1Char('|')).toStdString();
    // The expected paths depend on how the program was built. With bundled plug-ins the base is
    // the real application folder, as no environment was passed in.
    if (tavero::orv::kUsesBundledPlugins) {
        EXPECT_EQ(QCoreApplication::libraryPaths(),
                  QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/../PlugIns")});
    } else {
        EXPECT_EQ(QCoreApplication::libraryPaths(), libraryPaths_);
    }
}

TEST_F(ApplicationUiTest, WithTrayConfiguresTheWholeApplication) {
    ModalDialogWatcher watcher;
    ApplicationUiEnvironment bundled =
        Environment(true, {QStringLiteral("pt-BR"), QStringLiteral("en-GB")}, "pt_BR");
    // Set explicitly, so the expected paths below do not depend on the environment's default.
    bundled.usesBundledPlugins = true;
    ASSERT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, bundled));
    // Gives anything queued by the call, such as a late box, a chance to appear before the watcher
    // is asked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher.Seen().isEmpty()) << "no message box with a tray";
    EXPECT_EQ(RunningWithoutTray(), QVariant(false));

    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // The ".." stays in the text unresolved, and the three comparisons below expect it in just
    // that form.
    const QString plugins = appDir_ + QStringLiteral("/../PlugIns");
    // The bundled folder replaces the whole list; no path from before may remain beside it.
    EXPECT_EQ(QCoreApplication::libraryPaths(), QStringList{plugins});
    EXPECT_EQ(qEnvironmentVariable("QT_PLUGIN_PATH"), plugins);
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"), plugins + QStringLiteral("/platforms"));

    // The user's first language is Brazilian Portuguese and the second English, so the Portuguese
    // text shows that the order of preference was kept.
    EXPECT_EQ(QCoreApplication::translate("QObject", "PasswordEmpty"),
              QStringLiteral("A senha é obrigatória"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), kTitle);

    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Lederman"));
    // This second family is not the default font, but the style sheet names it for the application
    // name in the about window.
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Lederman Med")));

    QFile styleSheet(QStringLiteral(":/Resources/Stylesheets/global-styles.qss"));
    ASSERT_TRUE(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    // Compares with the resource itself, so the test need not change when the sheet does.
    EXPECT_EQ(qApp->styleSheet(), QString::fromLatin1(styleSheet.readAll()));
}

TEST_F(ApplicationUiTest, OutsideABundleTheToolkitKeepsItsOwnPluginFolders) {
    // An installed program whose toolkit lives elsewhere: replacing the search path with
    // "appDir/../PlugIns" would leave it without the plug-ins it loads after start-up.
    ApplicationUiEnvironment installed = Environment(true);
    installed.usesBundledPlugins = false;
    ASSERT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, installed));

    EXPECT_EQ(QCoreApplication::libraryPaths(), libraryPaths_);
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"));
    // The rest of the bootstrap is the same.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), kTitle);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

TEST_F(ApplicationUiTest, StyleSheetReachesWidgetsByClassAndObjectName) {
    ASSERT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, Environment(true)));

    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* plain = new QLabel(QStringLiteral("text"));
    auto* title = new QLabel(QStringLiteral("title"));
    title->setObjectName(QStringLiteral("ConfirmUserTitleLabel"));
    auto* button = new QPushButton(QStringLiteral("OK"));
    auto* close = new QPushButton;
    close->setObjectName(QStringLiteral("ClosePushButton"));
    // The dialog is never shown, so the widgets are polished by hand; until then the style sheet
    // has not been applied to them.
    for (QWidget* widget : std::initializer_list<QWidget*>{plain, title, button, close}) {
        layout->addWidget(widget);
        widget->ensurePolished();
    }

    EXPECT_EQ(plain->font().family(), QStringLiteral("Lederman"));
    EXPECT_EQ(plain->font().pixelSize(), 13);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor(0x83, 0x95, 0xA7));
    EXPECT_EQ(title->font().pixelSize(), 23);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(62, 191, 216));
    EXPECT_EQ(button->font().pixelSize(), 12);
    // The sheet sets least sizes, and the text or the font may make the button larger.
    EXPECT_GE(button->sizeHint().width(), 107);
    EXPECT_GE(button->sizeHint().height(), 29);
    // A push button too, but its object name selects a rule of its own that keeps it small.
    EXPECT_EQ(close->maximumSize(), QSize(18, 18));

    MainWidget about;
    auto* appName = about.findChild<QLabel*>(QStringLiteral("AppNameLabel"));
    ASSERT_NE(appName, nullptr);
    appName->ensurePolished();
    EXPECT_EQ(appName->font().family(), QStringLiteral("Lederman Med"));
    EXPECT_EQ(appName->font().pixelSize(), 26);
}

// The toolkit's own top-level widgets (the tray's message balloon is a plain widget with a close
// button and labels) keep their native look: the sheet styles the program's windows only.
TEST_F(ApplicationUiTest, StyleSheetLeavesWidgetsOutsideTheProgramsWindowsAlone) {
    ASSERT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, Environment(true)));

    // The same two widgets are built under both kinds of window, so the parent is the only
    // difference between the passes.
    for (const bool insideDialog : {false, true}) {
        SCOPED_TRACE(insideDialog ? "inside a dialog" : "in a plain top-level widget");
        std::unique_ptr<QWidget> top =
            insideDialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(top.get());
        auto* close = new QPushButton;
        auto* label = new QLabel(QStringLiteral("text"));
        layout->addWidget(close);
        layout->addWidget(label);
        close->ensurePolished();
        label->ensurePolished();
        if (insideDialog) {
            EXPECT_GE(close->minimumWidth(), 107);
            EXPECT_GE(close->minimumHeight(), 29);
        } else {
            // Zero by zero is a widget's minimum when nobody sets one, so the button rule did not
            // reach it.
            EXPECT_EQ(close->minimumSize(), QSize(0, 0));
            EXPECT_EQ(label->frameWidth(), 0) << "a label out of the windows gets no frame";
        }
    }
}

TEST_F(ApplicationUiTest, LineEditsKeepTheirTextOffTheBorderAndClearInTheTextColour) {
    ASSERT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, Environment(true)));
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // Upright strokes start right at the text's left edge and are tall, which makes the first text
    // column easy to find in the picture.
    auto* edit = new QLineEdit(QStringLiteral("|||"));
    edit->setClearButtonEnabled(true);
    layout->addWidget(edit);
    dialog.resize(300, 80);
    dialog.show();
    // The first column of text: darker than the faint border, above the bottom line.
    const QImage picture = dialog.grab(edit->geometry()).toImage();
    // Starts at the full width, so a picture without any dark pixel fails the upper limit below
    // instead of passing.
    int firstText = picture.width();
    // Leaves out the top two and the bottom three pixel rows, where the border is. A field 29
    // pixels high is searched from y = 2 to 25.
    for (int y = 2; y < picture.height() - 3; ++y) {
        // Only the left half is searched, which keeps the clear button on the right out of it.
        for (int x = 0; x < picture.width() / 2; ++x) {
            if (QColor(picture.pixel(x, y)).lightness() < 200) {
                firstText = std::min(firstText, x);
            }
        }
    }
    EXPECT_GE(firstText, 6);
    EXPECT_LT(firstText, 20);

    const QImage clear =
        edit->style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, edit).pixmap(12, 12).toImage();
    ASSERT_FALSE(clear.isNull());
    int opaque = 0;
    for (int y = 0; y < clear.height(); ++y) {
        for (int x = 0; x < clear.width(); ++x) {
            const QColor pixel = clear.pixelColor(x, y);
            // Half-transparent pixels at the edges of the shape are skipped, as their stored
            // colour may be rounded.
            if (pixel.alpha() > 200) {
                ++opaque;
                EXPECT_EQ(pixel.rgb(), QColor(0x83, 0x95, 0xA7).rgb()) << x << "," << y;
            }
        }
    }
    // Without this an icon with no solid pixel would pass, because the colour check would never
    // have run.
    EXPECT_GT(opaque, 0);
}

// The tray menu is a window of its own, outside the menu bar: it takes the in-window menu's look.
TEST_F(ApplicationUiTest, TrayMenuLooksLikeTheMenuOfTheMenuBar) {
    ASSERT_TRUE(ConfigureApplicationUi(*qApp, kLabel, kTitle, Environment(true)));
    QMainWindow window;
    auto* inWindow = window.menuBar()->addMenu(QStringLiteral("About"));
    // The window owns this menu, but it is not added to the menu bar, so rules for menus inside
    // the bar do not match it; the object name has to.
    auto* tray = new QMenu(&window);
    tray->setObjectName(QStringLiteral("TrayMenu"));
    for (QMenu* menu : {inWindow, tray}) {
        menu->addAction(QStringLiteral("Open"));
        menu->ensurePolished();
        SCOPED_TRACE(menu->objectName().toStdString());
        EXPECT_EQ(menu->font().family(), QStringLiteral("Lederman"));
        EXPECT_EQ(menu->font().pixelSize(), 12);
        EXPECT_EQ(menu->palette().color(QPalette::Window), QColor(0xF5, 0xF7, 0xF7));
        EXPECT_EQ(menu->palette().color(QPalette::WindowText), QColor(0x83, 0x95, 0xA7));
    }
}

TEST_F(ApplicationUiTest, FormsOfASpanishUserShowSpanishTexts) {
    ASSERT_TRUE(ConfigureApplicationUi(
        *qApp, kLabel, kTitle,
        Environment(true, {QStringLiteral("es-MX"), QStringLiteral("en-US")}, "es_MX")));
    // Created after the bootstrap, so its texts are looked up with the translators already
    // installed.
    MainWidget about;
    auto* version = about.findChild<QLabel*>(QStringLiteral("VersionLabel"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Versión"));
    // A key the agent sends that no catalogue holds stays as it is.
    EXPECT_EQ(QCoreApplication::translate("QObject", "SOME_NEW_AGENT_KEY"),
              QStringLiteral("SOME_NEW_AGENT_KEY"));
}

}  // namespace
