/*
 * Drives the main dialog through the MainDlgTest fixture the way a user would: tab clicks, key
 * presses, button presses and text set in the path fields. It then checks visibility, focus, the
 * slider and its label, and what the recording shell captured as messages, open requests and
 * file-dialog requests. Operations run to completion through Press or WaitIdle, so every check
 * after them sees an idle dialog. Output files land in the fixture's temporary folder, and sources
 * are read back to show they were left as written. Two tests build their own dialog or environment
 * instead of using the fixture.
 */
#include <QTimer>

#include "app_info.h"
#include "main_dlg_fixture.h"
#include "page_ids.h"
#include "tool_app.h"

using namespace dialog_test;

TEST_F(MainDlgTest, StartsOnTheCompressPage) {
  EXPECT_EQ(dlg.windowTitle(), kTitle);
  EXPECT_FALSE(dlg.windowIcon().isNull());
  // Equal minimum and maximum sizes are how a fixed-size window shows up in Qt.
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "fixed size";
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);

  EXPECT_EQ(Tabs()->GetItemCount(), 2);
  EXPECT_EQ(Tabs()->tabBar()->tabText(0), QStringLiteral(u"网页压缩"));
  EXPECT_EQ(Tabs()->tabBar()->tabText(1), QStringLiteral(u"网页加密"));
  EXPECT_EQ(Tabs()->GetCurSel(), 0);

  // These three controls belong to neither page and stay visible whichever tab is current.
  for (int id : {IDC_PAGE_TABS, IDC_SOURCE_CAPTION, IDC_DEST_CAPTION}) EXPECT_TRUE(Visible(id)) << id;
  for (int id : PageIds(dlg, kCompressPage)) EXPECT_TRUE(Visible(id)) << id;
  for (int id : PageIds(dlg, kEncryptPage)) EXPECT_FALSE(Visible(id)) << id;

  // The slider runs 0..3 in steps of 1, one position per strength label checked in
  // StrengthLabelFollowsKeysAndMouse.
  EXPECT_EQ(Slider()->minimum(), 0);
  EXPECT_EQ(Slider()->maximum(), 3);
  EXPECT_EQ(Slider()->tickInterval(), 1);
  EXPECT_NE(Slider()->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(Slider()->GetPos(), 0);
  EXPECT_EQ(StrengthLabel(), QStringLiteral(u"强度最小 (生成文件较小)"));
  EXPECT_EQ(FocusId(), IDC_COMPRESS_SOURCE);
}

TEST_F(MainDlgTest, SwitchingPagesKeepsWhatWasTypedOnEach) {
  // The fields are filled both by typed keys and by setText, so keeping the text across a switch
  // does not depend on how it got there.
  QTest::keyClicks(Edit(IDC_COMPRESS_SOURCE), "in.html");
  Edit(IDC_COMPRESS_DEST)->setText("out.html");

  SelectTab(1);
  for (int id : PageIds(dlg, kEncryptPage)) EXPECT_TRUE(Visible(id)) << id;
  for (int id : PageIds(dlg, kCompressPage)) EXPECT_FALSE(Visible(id)) << id;
  for (int id : {IDC_PAGE_TABS, IDC_SOURCE_CAPTION, IDC_DEST_CAPTION}) EXPECT_TRUE(Visible(id)) << id;
  EXPECT_TRUE(Edit(IDC_ENCRYPT_SOURCE)->text().isEmpty());
  EXPECT_TRUE(Edit(IDC_ENCRYPT_DEST)->text().isEmpty());
  Edit(IDC_ENCRYPT_SOURCE)->setText("page.html");
  Edit(IDC_ENCRYPT_DEST)->setText("page.enc.html");
  // The slider is set on the encrypt page and must still read 2 after a round trip through the
  // compress page.
  Slider()->SetPos(2);

  SelectTab(0);
  for (int id : PageIds(dlg, kCompressPage)) EXPECT_TRUE(Visible(id)) << id;
  for (int id : PageIds(dlg, kEncryptPage)) EXPECT_FALSE(Visible(id)) << id;
  EXPECT_EQ(Edit(IDC_COMPRESS_SOURCE)->text(), "in.html");
  EXPECT_EQ(Edit(IDC_COMPRESS_DEST)->text(), "out.html");

  SelectTab(1);
  EXPECT_EQ(Edit(IDC_ENCRYPT_SOURCE)->text(), "page.html");
  EXPECT_EQ(Edit(IDC_ENCRYPT_DEST)->text(), "page.enc.html");
  EXPECT_EQ(Slider()->GetPos(), 2);
}

TEST_F(MainDlgTest, EscapeNeverClosesTheDialog) {
  const struct {
    int tab;
    int focus;
  } cases[] = {{0, IDC_COMPRESS_SOURCE}, {0, IDC_COMPRESS}, {0, IDC_ABOUT},
               {1, IDC_ENCRYPT_DEST},    {1, IDC_STRENGTH}, {1, IDC_ENCRYPT}};
  // Escape is sent to whichever widget actually holds the focus, once per control on both pages,
  // and finally to the dialog itself.
  for (const auto& c : cases) {
    SelectTab(c.tab);
    dlg.GetDlgItem(c.focus)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << c.focus;
  }
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(shell.messages.empty());
}

// Enter outside a push button runs nothing, even with paths that would work.
TEST_F(MainDlgTest, EnterInAFieldOrOnTheSliderDoesNothing) {
  // The input exists and the paths would pass every check, so the absence of out.html and of any
  // message shows that nothing ran.
  WriteAll(Path("in.html"), "<p>a  b</p>");
  for (const Page* page : {&kCompress, &kEncrypt}) {
    Fill(*page, Path("in.html"), Path("out.html"));
    for (int id : {page->source, page->dest}) {
      Edit(id)->setFocus();
      QTest::keyClick(Edit(id), Qt::Key_Return);
      // Keypad Enter is a separate key in Qt, reported with KeypadModifier, so it is tried as well
      // as Return.
      QTest::keyClick(Edit(id), Qt::Key_Enter, Qt::KeypadModifier);
    }
  }
  Slider()->setFocus();
  QTest::keyClick(Slider(), Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_FALSE(QFile::exists(Path("out.html")));
}

TEST_F(MainDlgTest, EnterOrSpaceOnAFocusedButtonPressesIt) {
  const struct {
    int tab, button;
    Qt::Key key;
    QString text;
  } cases[] = {
      {0, IDC_COMPRESS, Qt::Key_Return, kSourceEmpty},
      {0, IDC_COMPRESS, Qt::Key_Space, kSourceEmpty},
      {1, IDC_ENCRYPT, Qt::Key_Return, kSourceEmpty},
      {1, IDC_ENCRYPT, Qt::Key_Space, kSourceEmpty},
      {0, IDC_ABOUT, Qt::Key_Space, QString()},  // size 0, still pressable
      {0, IDC_ABOUT, Qt::Key_Return, QString()},
  };
  // Each key press must produce exactly one message. With the fields left empty, compress and
  // encrypt stop at the empty-source warning, while About's message text is not checked.
  for (const auto& c : cases) {
    SelectTab(c.tab);
    shell.messages.clear();
    Button(c.button)->setFocus();
    QTest::keyClick(Button(c.button), c.key);
    ASSERT_EQ(shell.messages.size(), 1u) << c.button << " key " << c.key;
    if (!c.text.isEmpty()) {
      EXPECT_EQ(shell.messages[0].text, c.text);
    }
  }
  // The home page button is pressed with Space and must send the home page address to the shell.
  shell.opened.clear();
  Button(IDC_HOME_PAGE)->setFocus();
  QTest::keyClick(Button(IDC_HOME_PAGE), Qt::Key_Space);
  EXPECT_EQ(shell.opened, QStringList{QString::fromUtf8(kHomePageUrl)});
}

TEST_F(MainDlgTest, TabKeyFollowsTemplateOrderOnEachPage) {
  const struct {
    int tab;
    std::vector<int> order;
  } cases[] = {
      {0, {IDC_COMPRESS_SOURCE, IDC_COMPRESS_DEST, IDC_BROWSE_COMPRESS_SOURCE,
           IDC_BROWSE_COMPRESS_DEST, IDC_COMPRESS, IDC_ABOUT, IDC_HOME_PAGE}},
      {1, {IDC_ENCRYPT_SOURCE, IDC_ENCRYPT_DEST, IDC_BROWSE_ENCRYPT_SOURCE, IDC_BROWSE_ENCRYPT_DEST,
           IDC_STRENGTH, IDC_ENCRYPT}},
  };
  // Tab is pressed once per control, so the walk ends where it began. Page 0 has 7 controls, which
  // gives 7 presses and 8 recorded ids, the last one IDC_COMPRESS_SOURCE again. Page 1's cycle
  // holds only its own 6 controls; IDC_ABOUT and IDC_HOME_PAGE are not in it.
  for (const auto& c : cases) {
    SelectTab(c.tab);
    dlg.GetDlgItem(c.order.front())->setFocus();
    std::vector<int> forward{FocusId()};
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward.push_back(FocusId());
    }
    std::vector<int> want = c.order;
    want.push_back(c.order.front());  // and round again
    EXPECT_EQ(forward, want) << "page " << c.tab;

    // From the start of the cycle, Backtab wraps to the last control in the order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(FocusId(), c.order.back());
  }
}

// An empty source is reported before anything about the destination, under kTitle3, with the focus
// moved to the source field. Destination problems use kTitle and focus the destination. The
// spellings with "/./" and "//" must still count as the same path as a.html.
TEST_F(MainDlgTest, PathChecksWarnAndFocusTheField) {
  WriteAll(Path("a.html"), "<p>x</p>");
  const struct {
    const Page* page;
    QString source, dest;
    QString text, caption;
    bool focusSource;
  } cases[] = {
      {&kCompress, "", "", kSourceEmpty, kTitle3, true},
      {&kCompress, "", Path("b.html"), kSourceEmpty, kTitle3, true},
      {&kCompress, Path("a.html"), "", kDestEmpty, kTitle, false},
      {&kCompress, Path("a.html"), Path("a.html"), kSamePath, kTitle, false},
      {&kCompress, Path("a.html"), dir.path() + "/./a.html", kSamePath, kTitle, false},
      {&kEncrypt, "", "", kSourceEmpty, kTitle3, true},
      {&kEncrypt, Path("a.html"), "", kDestEmpty, kTitle, false},
      {&kEncrypt, Path("a.html"), Path("a.html"), kSamePath, kTitle, false},
      {&kEncrypt, Path("a.html"), dir.path() + "//a.html", kSamePath, kTitle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page->name + (" [" + c.source + "] [" + c.dest + "]").toStdString());
    Fill(*c.page, c.source, c.dest);
    // The focus starts on the button, so moving it to a field is something the warning path has to
    // do.
    Button(c.page->button)->setFocus();
    shell.messages.clear();
    Press(*c.page);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, c.text);
    EXPECT_EQ(shell.messages[0].caption, c.caption);
    EXPECT_EQ(shell.messages[0].icon, MessageIcon::kExclamation);
    EXPECT_EQ(FocusId(), c.focusSource ? c.page->source : c.page->dest);
    // After a warning the button is back to its idle caption, with no busy state left over.
    EXPECT_EQ(Button(c.page->button)->text(), QString::fromUtf16(c.page->idle));
  }
  EXPECT_EQ(ReadAll(Path("a.html")), "<p>x</p>") << "the source is never touched";
  // b.html was a destination only in a case whose source was empty, so validation stopped before
  // anything could write it.
  EXPECT_FALSE(QFile::exists(Path("b.html")));
}

TEST_F(MainDlgTest, ButtonIsBusyWhileTheClosingMessageIsUpAndIdleAfter) {
  WriteAll(Path("in.html"), "<p>a   b</p>\n");
  for (const Page* page : {&kCompress, &kEncrypt}) {
    SCOPED_TRACE(page->name);
    Fill(*page, Path("in.html"), Path("out.html"));
    QPushButton* button = Button(page->button);
    button->setFocus();
    QString captionDuring;
    bool enabledDuring = true;
    shell.messages.clear();
    // onMessage runs when the shell records the message, while it is up, and takes the button's
    // caption and enabled state at that moment.
    shell.onMessage = [&](const RecordedMessage&) {
      captionDuring = button->text();
      enabledDuring = button->isEnabled();
    };
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(WaitIdle());
    // Cleared here because the lambda holds references to locals of this iteration, and a later
    // message would otherwise write through them.
    shell.onMessage = nullptr;
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, page->done);
    EXPECT_EQ(shell.messages[0].caption, kTitle);
    EXPECT_EQ(shell.messages[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(captionDuring, QStringLiteral(u"请稍候..."));
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(button->text(), QString::fromUtf16(page->idle));
    EXPECT_TRUE(button->isEnabled());
    // Once the operation ends, the focus returns to the button that started it.
    EXPECT_EQ(FocusId(), page->button) << "the focus comes back to the button";
  }
}

TEST_F(MainDlgTest, CompressWritesTheCollapsedPage) {
  const QByteArray page = "<html>\n  <body>  <p>a \t\n b</p>\n</body></html>\n";
  WriteAll(Path("in.html"), page);
  Fill(kCompress, Path("in.html"), Path("out.html"));
  Press(kCompress);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, kCompressed);

  const QByteArray out = ReadAll(Path("out.html"));
  ASSERT_FALSE(out.isEmpty());
  EXPECT_LT(out.size(), page.size());
  // The expected text maps \n, \t and \r to spaces and then collapses the runs, so "a \t\n b"
  // becomes "a b".
  QByteArray squeezed = page;
  squeezed.replace('\n', ' ').replace('\t', ' ').replace('\r', ' ');
  while (squeezed.contains("  ")) squeezed.replace("  ", " ");
  QByteArray got = out;
  // The output is only mapped, never collapsed, so any run of two or more white-space bytes left
  // in it fails the comparison.
  got.replace('\n', ' ').replace('\t', ' ').replace('\r', ' ');
  EXPECT_EQ(got, squeezed) << "every white-space run is one byte";
  EXPECT_EQ(ReadAll(Path("in.html")), page);
}

// The slider's position is the strength: each level wraps once more.
TEST_F(MainDlgTest, EncryptAtEachSliderPosition) {
  WriteAll(Path("in.html"), "ab");
  qint64 previousSize = 0;
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    // Each level writes its own file, so every size is measured on its own output.
    const QString out = Path(qPrintable(QStringLiteral("out%1.html").arg(level)));
    Fill(kEncrypt, Path("in.html"), out);
    Slider()->setFocus();
    // Home and then Right level times reach the position by keyboard, the way a user would set it.
    QTest::keyClick(Slider(), Qt::Key_Home);
    for (int i = 0; i < level; ++i) QTest::keyClick(Slider(), Qt::Key_Right);
    ASSERT_EQ(Slider()->GetPos(), level);
    shell.messages.clear();
    Press(kEncrypt);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, kEncrypted);

    const QByteArray body = ReadAll(out);
    EXPECT_TRUE(body.startsWith("<script>document.write(unescape(\""));
    // Only the first two levels are checked for fixed escaped content; the higher levels are
    // checked by size alone.
    if (level == 0) {
      EXPECT_TRUE(body.contains("\"%61%62\""));
    } else if (level == 1) {
      EXPECT_TRUE(body.contains("\"%3c%73%63%72%69%70%74%3e"));
    }
    // Level 0 turns 2 input bytes into "%61%62", 3 characters per byte, so each wrap more than
    // doubles the size. With previousSize starting at 0, level 0 only has to produce output.
    EXPECT_GT(body.size(), 2 * previousSize);
    previousSize = body.size();
  }
  EXPECT_EQ(ReadAll(Path("in.html")), "ab");
}

// A 0x1A byte ends what encryption reads; the completion message says where,
// so the page's lost tail does not go unseen.
TEST_F(MainDlgTest, EncryptCompletionTellsOfA0x1AByte) {
  // "<p>one</p>" is 10 bytes long, so the 0x1A is the 11th byte, the number the message must give.
  WriteAll(Path("in.html"), QByteArray("<p>one</p>\x1a<p>two</p>"));
  Fill(kEncrypt, Path("in.html"), Path("out.html"));
  Press(kEncrypt);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text,
            kEncrypted + QStringLiteral(u"\n源文件在第 11 字节处遇到 0x1A, 其后的内容未处理"));
  EXPECT_EQ(shell.messages[0].icon, MessageIcon::kInformation);
}

// A folder that does not exist makes the read fail in one case and the write fail in the other.
// Either way the only message is the failure: a headline, a newline, then the full path. The
// button still reads "please wait" while the message is up and is idle again afterwards.
TEST_F(MainDlgTest, EngineFailureIsReportedInsteadOfCompletion) {
  WriteAll(Path("in.html"), "<p>x</p>");
  const QString missing = Path("no-such-dir/in.html");
  const QString unwritable = Path("no-such-dir/out.html");
  const struct {
    const Page* page;
    QString source, dest, headline, path;
  } cases[] = {
      {&kCompress, missing, Path("out.html"), QStringLiteral(u"无法读取源文件!!"), missing},
      {&kCompress, Path("in.html"), unwritable, QStringLiteral(u"无法写入保存路径!!"), unwritable},
      {&kEncrypt, missing, Path("out.html"), QStringLiteral(u"无法读取源文件!!"), missing},
      {&kEncrypt, Path("in.html"), unwritable, QStringLiteral(u"无法写入保存路径!!"), unwritable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page->name + (" " + c.headline).toStdString());
    Fill(*c.page, c.source, c.dest);
    shell.messages.clear();
    QString captionDuring;
    shell.onMessage = [&](const RecordedMessage&) { captionDuring = Button(c.page->button)->text(); };
    Press(*c.page);
    shell.onMessage = nullptr;
    ASSERT_EQ(shell.messages.size(), 1u) << "no completion message after the failure";
    const RecordedMessage& m = shell.messages[0];
    EXPECT_TRUE(m.text.startsWith(c.headline + u'\n')) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(c.path)) << m.text.toStdString();
    EXPECT_EQ(m.caption, kTitle);
    EXPECT_EQ(m.icon, MessageIcon::kExclamation);
    EXPECT_EQ(captionDuring, QStringLiteral(u"请稍候..."));
    EXPECT_EQ(Button(c.page->button)->text(), QString::fromUtf16(c.page->idle));
    EXPECT_TRUE(Button(c.page->button)->isEnabled());
  }
  // In the read-failure cases out.html is the destination, so a failed read must not create it.
  EXPECT_FALSE(QFile::exists(Path("out.html")));
}

TEST_F(MainDlgTest, BlankPathsAreNamesNotEmptiness) {
  // Blank paths are not trimmed to empty: they pass the empty-path checks, and the engine then
  // fails to read a file named by spaces.
  Fill(kCompress, " ", "  ");
  Press(kCompress);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].text.startsWith(QStringLiteral(u"无法读取源文件!!")));
}

TEST_F(MainDlgTest, StrengthLabelFollowsKeysAndMouse) {
  // Indexed by slider position, 0 to 3.
  const QString labels[] = {QStringLiteral(u"强度最小 (生成文件较小)"), QStringLiteral(u"强度适中 (推荐)"),
                            QStringLiteral(u"强度较大 (生成文件较大)"),
                            QStringLiteral(u"强度最大 (文件大且较慢)")};
  SelectTab(1);
  CSliderCtrl* slider = Slider();
  slider->setFocus();
  const struct {
    Qt::Key key;
    int pos;
  } keys[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_End, 3}, {Qt::Key_Right, 3},
              {Qt::Key_Left, 2},  {Qt::Key_PageDown, 1}, {Qt::Key_Home, 0}, {Qt::Key_Up, 1}};
  for (const auto& k : keys) {
    QTest::keyClick(slider, k.key);
    EXPECT_EQ(slider->GetPos(), k.pos) << k.key;
    EXPECT_EQ(StrengthLabel(), labels[k.pos]) << k.key;
  }

  // Clicks beside the thumb move it towards the click.
  QTest::keyClick(slider, Qt::Key_Home);
  // The click points sit 2 pixels inside each end of the channel, well beside the thumb, so each
  // click pages the thumb toward them rather than grabbing it.
  const QRect channel = slider->GetChannelRect();
  const QPoint right(channel.right() - 2, channel.center().y());
  const QPoint left(channel.left() + 2, channel.center().y());
  // At most three clicks are needed to go from 0 to 3; the loop stops early once the maximum is
  // reached.
  for (int i = 0; i < 3 && slider->GetPos() < 3; ++i) {
    const int before = slider->GetPos();
    QTest::mousePress(slider, Qt::LeftButton, {}, right);
    // The 10 ms delay between press and release is passed to mouseRelease.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, right, 10);
    EXPECT_GT(slider->GetPos(), before);
    EXPECT_EQ(StrengthLabel(), labels[slider->GetPos()]);
  }
  EXPECT_EQ(slider->GetPos(), 3);
  QTest::mousePress(slider, Qt::LeftButton, {}, left);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, left, 10);
  EXPECT_LT(slider->GetPos(), 3);
  EXPECT_EQ(StrengthLabel(), labels[slider->GetPos()]);
}

TEST_F(MainDlgTest, BrowseFillsTheFieldOnOkAndKeepsItOnCancel) {
  const struct {
    int tab, button, edit;
    bool open;
    const char* initial;
  } cases[] = {
      {0, IDC_BROWSE_COMPRESS_SOURCE, IDC_COMPRESS_SOURCE, true, "index.html"},
      {0, IDC_BROWSE_COMPRESS_DEST, IDC_COMPRESS_DEST, false, "index1.html"},
      {1, IDC_BROWSE_ENCRYPT_SOURCE, IDC_ENCRYPT_SOURCE, true, "index.html"},
      {1, IDC_BROWSE_ENCRYPT_DEST, IDC_ENCRYPT_DEST, false, "index1.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    SelectTab(c.tab);
    Edit(c.edit)->setText("typed.html");
    shell.fileRequests.clear();
    // With no queued answer the shell's file dialog returns nothing, which stands for Cancel, and
    // the field keeps its text. The second click consumes the queued path.
    Button(c.button)->click();  // cancelled: the queue of answers is empty
    EXPECT_EQ(Edit(c.edit)->text(), "typed.html");

    shell.fileAnswers.push_back(Path("chosen.html"));
    Button(c.button)->click();
    EXPECT_EQ(Edit(c.edit)->text(), Path("chosen.html"));

    ASSERT_EQ(shell.fileRequests.size(), 2u);
    // Only the first request is inspected. Source buttons ask for an open dialog and destination
    // buttons for a save dialog that prompts before overwriting. Both start from InitialBrowsePath
    // with the case's file name.
    const FileDialogRequest& r = shell.fileRequests[0];
    EXPECT_EQ(r.open, c.open);
    EXPECT_EQ(r.initialPath, InitialBrowsePath(QString::fromUtf8(c.initial)));
    EXPECT_EQ(r.defaultSuffix, "html");
    EXPECT_EQ(r.overwritePrompt, !c.open);
    EXPECT_EQ(r.filterLabels,
              (QStringList{QStringLiteral(u"html文件(*.html)"), QStringLiteral(u"htm文件 (*.htm)"),
                           QStringLiteral(u"所有类型(*.*)")}));
    // The third filter's label says *.*, but its name filter must end in "(*)".
    EXPECT_TRUE(r.nameFilters.value(2).endsWith("(*)"));
  }
}

TEST(InitialBrowsePath, DesktopFolderElseHome) {
  QTemporaryDir home;
  const QByteArray savedHome = qgetenv("HOME");
  const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
  // HOME and XDG_CONFIG_HOME both point into the temporary folder, so neither refers to the real
  // account while the lookup runs. Both are restored at the end.
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  EXPECT_EQ(InitialBrowsePath("index.html"), home.path() + "/index.html");
  QDir(home.path()).mkdir("Desktop");
  // Once a Desktop folder exists under the home, the initial path moves into it.
  EXPECT_EQ(InitialBrowsePath("index1.html"), home.path() + "/Desktop/index1.html");
  qputenv("HOME", savedHome);
  // A variable that was unset before is unset again rather than left empty.
  if (savedConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST_F(MainDlgTest, AboutBoxAndHomePage) {
  Button(IDC_ABOUT)->click();
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text,
            QStringLiteral(u"感谢您使用 Morlan 软件系列之 Quennet V1.1 !\n\n作者: Dravel\n\n"
                           u"***欲知软件最新消息, 请访问 Morlan 软件主页***"));
  EXPECT_EQ(shell.messages[0].caption, kTitle);
  EXPECT_EQ(shell.messages[0].icon, MessageIcon::kInformation);

  Button(IDC_HOME_PAGE)->click();
  EXPECT_EQ(shell.opened, QStringList{QString::fromUtf8(kHomePageUrl)});
  // The e-mail link's label shows the contact address exactly.
  EXPECT_EQ(dlg.emailLinkLabel().text(), QString::fromUtf8(kContactEmail));
}

TEST_F(MainDlgTest, F1OpensTheHelpFile) {
  // Unlike the help test in the input file, this app has no main window set, and the key still
  // reaches help through the focused field.
  CToolApp app;
  const QString readme = Path("README.md");
  WriteAll(readme, "# help\n");
  app.SetHelpFilePath(readme);
  QTest::keyClick(Edit(IDC_COMPRESS_SOURCE), Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_TRUE(shell.opened.isEmpty()) << "Shift+F1 is not help";
  QTest::keyClick(Edit(IDC_COMPRESS_SOURCE), Qt::Key_F1);
  EXPECT_EQ(shell.opened, QStringList{readme});
}

TEST(MainDlgClose, CloseBoxEndsTheDialogFromEitherPage) {
  for (int tab : {0, 1}) {
    // A fresh shell and dialog for each page, with no fixture, so DoModal is the only thing
    // showing the dialog.
    RecordingShell shell;
    CMainDlg dlg;
    // A zero-delay single shot runs only once DoModal's event loop is processing events; it picks
    // the page with a real click and then closes the dialog.
    QTimer::singleShot(0, &dlg, [&dlg, tab] {
      auto* tabs = dlg.DlgItem<CTabCtrl>(IDC_PAGE_TABS);
      QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
      dlg.close();
    });
    // Closing through the close box must end the modal loop with IDCANCEL on either page.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "page " << tab;
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(shell.messages.empty());
  }
}
