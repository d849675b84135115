/*
 * Checks how messages, notices and close requests from other threads reach the user-interface
 * thread through a sink. Each test creates its own sink on the test's thread, which plays the
 * user-interface thread, and most then call platform::Messages() from a worker. Nothing queued is
 * served until the test processes events, so the tests control when a box can appear by choosing
 * when to call ProcessUntil. A message holds its caller until the box is served, while notices and
 * close requests let the worker be joined first.
 */
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/qt/gui_message_sink.h"
#include "tests/support/qt_test_support.h"

namespace {

using namespace std::chrono_literals;

// Processes events until `done` holds or two seconds have passed.
template <typename F>
bool ProcessUntil(F done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 2000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // Asks once more, so a condition met by the last round of events counts even if the time ran out
  // in it.
  return done();
}

TEST(GuiMessageSink, MessageFromAnotherThreadIsShownOnTheUiThreadWhileTheCallerWaits) {
  testing_support::PrivateDesktop desktop;  // records boxes instead of showing them
  platform::GuiMessageSink sink;
  // Atomic because the worker sets it while this thread polls it.
  std::atomic<bool> returned{false};
  std::thread receiver([&] {
    platform::Messages().ShowMessage("Can`t open UDP socket 514.");
    returned = true;
  });
  // No events are processed during this sleep, so the request cannot be served yet and the worker
  // must still be waiting.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(returned.load());  // waits for the box
  EXPECT_TRUE(ProcessUntil([&] { return returned.load(); }));
  receiver.join();
  ASSERT_EQ(desktop.Messages().size(), 1);
  EXPECT_EQ(desktop.Messages()[0], "Can`t open UDP socket 514.");
}

TEST(GuiMessageSink, ShutdownReleasesAThreadWaitingForABox) {
  testing_support::PrivateDesktop desktop;
  platform::GuiMessageSink sink;
  std::thread receiver([] { platform::Messages().ShowMessage("never shown"); });
  std::this_thread::sleep_for(30ms);
  // The user-interface thread does not serve the box: it shuts down and
  // joins, as the program's end does. Without the release this would hang.
  sink.BeginShutdown();
  receiver.join();
  // Runs whatever the worker left queued, to show that a released message does not turn up late.
  QApplication::processEvents();
  EXPECT_TRUE(desktop.Messages().isEmpty());
  // On the user-interface thread itself a message is still shown at once.
  platform::Messages().ShowMessage("after");
  EXPECT_EQ(desktop.Messages().size(), 1);
}

TEST(GuiMessageSink, NetworkNoticeIsPlainTextNonModalAndOneAtATime) {
  platform::GuiMessageSink sink;
  std::thread receiver([] {
    platform::Messages().ShowNetworkNotice("<b>conn=close</b> origsent=0 termsent=0");
    platform::Messages().ShowNetworkNotice("second");
  });
  // Joining before any events are processed works only because a network notice does not wait for
  // its box; ShowMessage would hang here.
  receiver.join();
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenNotice() != nullptr; }));
  QMessageBox* notice = sink.OpenNotice();
  EXPECT_EQ(notice->textFormat(), Qt::PlainText);
  // The tags come back as written and the text is the first notice's alone: "second" arrived while
  // that box was open.
  EXPECT_EQ(notice->text(), "<b>conn=close</b> origsent=0 termsent=0");
  EXPECT_FALSE(notice->isModal());
  int boxes = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // The list of top-level widgets includes hidden ones, so only visible boxes count.
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible())
      ++boxes;
  }
  EXPECT_EQ(boxes, 1);

  // The pointer must not be used after this.
  notice->close();  // deletes itself
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenNotice() == nullptr; }));
  platform::Messages().ShowNetworkNotice("third");
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenNotice() != nullptr; }));
  EXPECT_EQ(sink.OpenNotice()->text(), "third");
}

TEST(GuiMessageSink, OwnNoticesThatDifferJoinTheOpenOneAndRepeatsAreLeftOut) {
  platform::GuiMessageSink sink;
  const std::string log = "Can`t write to /var/log/Syslog.txt: No space left on device.";
  const std::string socket = "Can`t receive on UDP socket 514: Network is down. No more ...";
  std::thread receiver([&] {
    for (int i = 0; i < 3; ++i) platform::Messages().ShowNotice(log);
  });
  receiver.join();
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenOwnNotice() != nullptr; }));
  // A network notice has a box of its own and does not hold these back.
  platform::Messages().ShowNetworkNotice("conn=close origsent=0 termsent=0");
  std::thread later([&] {
    platform::Messages().ShowNotice(socket);
    platform::Messages().ShowNotice(log);
  });
  later.join();
  // The open box already holds the log text, so of the two later notices only the socket one is
  // added, after a blank line.
  const QString both = QString::fromStdString(log + "\n\n" + socket);
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenOwnNotice()->text() == both; }))
      << sink.OpenOwnNotice()->text().toStdString();
  EXPECT_FALSE(sink.OpenOwnNotice()->isModal());
  EXPECT_NE(sink.OpenNotice(), sink.OpenOwnNotice());

  // Once read and closed, a fault that comes again is said again.
  sink.OpenOwnNotice()->close();
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenOwnNotice() == nullptr; }));
  platform::Messages().ShowNotice(log);
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenOwnNotice() != nullptr; }));
  EXPECT_EQ(sink.OpenOwnNotice()->text(), QString::fromStdString(log));
}

TEST(GuiMessageSink, CloseRequestIsRememberedUntilAHandlerTakesIt) {
  platform::GuiMessageSink sink;
  std::thread receiver([] { platform::Messages().RequestClose(); });
  // The request is complete before any handler exists, so the sink has to hold it.
  receiver.join();
  EXPECT_TRUE(ProcessUntil([&] { return sink.CloseRequested(); }));
  int closes = 0;
  sink.SetCloseHandler([&] { ++closes; });
  platform::Messages().RequestClose();
  EXPECT_TRUE(ProcessUntil([&] { return closes == 1; }));
}

// Points standard error at a temporary file while it lives.
class StandardErrorCapture {
 public:
  StandardErrorCapture() : file_(std::tmpfile()) {
    // Text still buffered belongs to the old target and must leave before the descriptor is
    // switched.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string Text() const {
    std::string text;
    // Descriptor 2 shares this file's offset, so rewinding moves it for writers too; reading to
    // the end puts it back.
    std::rewind(file_);
    // An int keeps EOF distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  // Advances by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Where nobody sees the screen the notices go to standard error as well,
// and without a screen only there; a flood of network notices writes one
// line as it opens one box.
TEST(GuiMessageSink, NoticesGoToStandardErrorWhereNobodySeesTheScreen) {
  using Output = platform::GuiMessageSink::NoticeOutput;
  struct Case {
    const char* name;
    Output output;
    bool boxes;
    bool lines;
  };
  const Case cases[] = {
      {"person_at_the_screen", Output::kBoxes, true, false},
      {"unseen_display", Output::kBoxesAndStandardError, true, true},
      {"headless", Output::kStandardError, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::PrivateDesktop desktop;
    std::string written;
    bool ownBox = false;
    bool networkBox = false;
    {
      // Declared before the sink and so destroyed after it: standard error stays redirected for
      // the sink's whole life.
      StandardErrorCapture capture;
      platform::GuiMessageSink sink;
      sink.SetNoticeOutput(c.output);
      sink.ShowNotice("Can`t write to Syslog.txt: disk full.");
      for (int i = 0; i < 100; ++i) sink.ShowNetworkNotice("zero-count close");
      // In the headless case this cannot come true and runs its full two seconds, giving an
      // unwanted box time to show; the result is therefore not checked.
      ProcessUntil([&] { return sink.OpenOwnNotice() != nullptr && sink.OpenNotice() != nullptr; });
      ownBox = sink.OpenOwnNotice() != nullptr;
      networkBox = sink.OpenNotice() != nullptr;
      written = capture.Text();
    }
    EXPECT_EQ(ownBox, c.boxes);
    EXPECT_EQ(networkBox, c.boxes);
    // A network line also contains " notice: ", so the message text is part of the search to keep
    // the two kinds apart.
    EXPECT_EQ(CountOf(written, " notice: Can`t write to Syslog.txt: disk full.\n"), c.lines ? 1 : 0)
        << written;
    EXPECT_EQ(CountOf(written, " network notice: zero-count close\n"), c.lines ? 1 : 0) << written;
    EXPECT_TRUE(desktop.Messages().isEmpty());
  }
}

}  // namespace
