// The program ends without a crash when it is asked to end (SIGTERM) just as the X display goes
// away: the toolkit's X11 plug-in then calls exit() from a thread of its own while the program's
// threads are still logging.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/qstringprinter.h"

namespace {

constexpr int kRuns = 10;

class DisplayLossTest : public DesktopTest {};

TEST_F(DisplayLossTest, SigtermWhileTheDisplayGoesAwayEndsWithoutACrash) {
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run << " of " << kRuns);
        if (run > 1) {
            ASSERT_NO_FATAL_FAILURE(StartDisplay());
        }
        program_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_PROGRAM), QStringList{}, environment_);
        // The hubs are up: their threads are running and logging.
        ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Generic response. TypeCode: 1700"), kBoundMs))
            << program_->Output().toStdString();

        ::kill(static_cast<pid_t>(display_->Process().processId()), SIGKILL);
        ::kill(static_cast<pid_t>(program_->Process().processId()), SIGTERM);

        ASSERT_TRUE(program_->Process().waitForFinished(kBoundMs)) << program_->Output().toStdString();
        // Ended by the signal (143) or by the display's loss (the plug-in's exit status 1); never by a
        // crash, and without a sanitizer's report.
        EXPECT_EQ(program_->Process().exitStatus(), QProcess::NormalExit) << program_->Output().toStdString();
        const int status = program_->Process().exitCode();
        EXPECT_TRUE(status == 143 || status == 1) << status << "\n" << program_->Output().toStdString();
        EXPECT_FALSE(program_->Output().contains(QStringLiteral("Sanitizer")))
            << program_->Output().toStdString();
        EXPECT_FALSE(program_->Output().contains(QStringLiteral("runtime error")))
            << program_->Output().toStdString();
        program_.reset();
    }
}

}  // namespace
