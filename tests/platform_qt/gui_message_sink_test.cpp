#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <atomic>
#include <chrono>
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
  return done();
}

TEST(GuiMessageSink, MessageFromAnotherThreadIsShownOnTheUiThreadWhileTheCallerWaits) {
  testing_support::PrivateDesktop desktop;  // records boxes instead of showing them
  platform::GuiMessageSink sink;
  std::atomic<bool> returned{false};
  std::thread receiver([&] {
    platform::Messages().ShowMessage("Can`t open UDP socket 514.");
    returned = true;
  });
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
  receiver.join();
  ASSERT_TRUE(ProcessUntil([&] { return sink.OpenNotice() != nullptr; }));
  QMessageBox* notice = sink.OpenNotice();
  EXPECT_EQ(notice->textFormat(), Qt::PlainText);
  EXPECT_EQ(notice->text(), "<b>conn=close</b> origsent=0 termsent=0");
  EXPECT_FALSE(notice->isModal());
  int boxes = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible())
      ++boxes;
  }
  EXPECT_EQ(boxes, 1);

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
  receiver.join();
  EXPECT_TRUE(ProcessUntil([&] { return sink.CloseRequested(); }));
  int closes = 0;
  sink.SetCloseHandler([&] { ++closes; });
  platform::Messages().RequestClose();
  EXPECT_TRUE(ProcessUntil([&] { return closes == 1; }));
}

}  // namespace
