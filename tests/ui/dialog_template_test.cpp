/*
 * Checks the loading and parsing of dialog templates, the conversion from dialog units to pixels,
 * and where the main dialog places its controls. The template tests compare fields read from the
 * IDD_MAIN resource and from hand-written tab-separated text. The unit tests hold
 * BaseUnitsFromMetrics and MapDialogRect against fixed numbers. The geometry tests create the real
 * dialog under a RecordingShell and compare each control's rectangle with its mapped template
 * rectangle; the last of them applies only when the dialog font gives base units of 6 by 12, and
 * skips otherwise.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include "framework/cstatic.h"
#include "framework/dialog_font.h"
#include "framework/dialog_template.h"
#include "main_dlg.h"
#include "recording_shell.h"

TEST(DialogTemplate, MainDialogHasEveryControlInTemplateOrder) {
  const auto tpl = LoadDialogTemplate(IDD_MAIN);
  ASSERT_TRUE(tpl);
  EXPECT_EQ(tpl->caption, QStringLiteral(u"TarvikHTML编辑器--加密压缩"));
  EXPECT_EQ(tpl->style, 0x90CA00C0u);
  EXPECT_EQ(tpl->rect, QRect(0, 0, 242, 155));
  EXPECT_EQ(tpl->pointSize, 9);
  EXPECT_EQ(tpl->faceName, QStringLiteral(u"宋体"));

  // Control ids in the order the template lists them, which is not numeric order; e.g. 1009 to
  // 1011 come before 1006, and 131 sits among the 1000s.
  const int order[] = {1000, 1001, 1002, 1003, 1004, 1005, 1009, 1010, 1011, 1006, 1007, 1008,
                       1016, 1017, 1018, 1019, 131,  1020, 1021, 1023, 1024, 1025, 1026};
  ASSERT_EQ(tpl->controls.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(tpl->controls[i].id, order[i]);

  // Spot checks of the harder fields: spaces kept, sizes of zero, styles.
  EXPECT_EQ(tpl->controls[17].text, QStringLiteral(u"作者:  Dravel"));
  EXPECT_EQ(tpl->controls[10].text, QStringLiteral(u"加 密"));
  EXPECT_EQ(tpl->controls[20].rect, QRect(182, 111, 0, 0));
  EXPECT_EQ(tpl->controls[9].style, 0x50010001u);
  EXPECT_EQ(tpl->controls[22].style, 0x50000007u);

  // The page each control shows on; a control on no known page would never show.
  const struct {
    const char16_t* page;
    std::vector<int> ids;
  } pages[] = {
      {u"compress", {1003, 1004, 1010, 1011, 1008, 131, 1020, 1021, 1023, 1024, 1025, 1026}},
      {u"encrypt", {1001, 1002, 1005, 1009, 1006, 1007, 1018, 1019}},
      {u"both", {1000, 1016, 1017}},
  };
  // Each page's ids are collected in template order. Comparing the total of the three lists with
  // the control count catches any row whose page matches none of them.
  std::size_t placed = 0;
  for (const auto& p : pages) {
    std::vector<int> ids;
    for (const ControlTemplate& row : tpl->controls)
      if (row.page == p.page) ids.push_back(row.id);
    EXPECT_EQ(ids, p.ids) << QString::fromUtf16(p.page).toStdString();
    placed += ids.size();
  }
  EXPECT_EQ(placed, tpl->controls.size());
}

TEST(DialogTemplate, FillsPlaceholdersAndRejectsBrokenRows) {
  // A header row of tab-separated fields that every text below starts from, except the one meant
  // to lack it.
  const QString header = QStringLiteral("DIALOG\t7\tT\t0x10000000\t0\t0\t10\t10\t9\tF\n");
  // {WHO} is replaced from the map. The CR of a CR LF ending, a line starting with #, and an empty
  // line are all accepted, since the parse yields exactly one control.
  const auto ok = ParseDialogTemplate(
      header +
          QStringLiteral("5\tStatic\tmail {WHO} here\t0x50000000\t1\t2\t3\t4\tfirst\r\n# note\n\n"),
      {{QStringLiteral("WHO"), QStringLiteral("a@b")}});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->controls.size(), 1u);
  EXPECT_EQ(ok->controls[0].text, QStringLiteral("mail a@b here"));
  EXPECT_EQ(ok->controls[0].rect, QRect(1, 2, 3, 4));
  EXPECT_EQ(ok->controls[0].page, QStringLiteral("first"));

  const QString broken[] = {
      header + QStringLiteral("5\tStatic\ttext\t0x50000000\t1\t2\t3\tfirst\n"),  // a field short
      header + QStringLiteral("5\tStatic\ttext\t0x50000000\t1\t2\t3\t4\n"),  // no page
      header + QStringLiteral("5\tStatic\ttext\t0x50000000\t1\t2\t3\t4\t\n"),  // empty page
      header + QStringLiteral("x\tStatic\ttext\t0x50000000\t1\t2\t3\t4\tfirst\n"),  // no number
      QStringLiteral("5\tStatic\ttext\t0x50000000\t1\t2\t3\t4\tfirst\n"),  // no dialog row
  };
  // Each text must be refused as a whole; one bad row is enough, even after a valid header.
  for (const QString& text : broken) EXPECT_FALSE(ParseDialogTemplate(text)) << text.toStdString();
}

TEST(DialogUnits, BaseUnitsAsThePlatformMeasuresThem) {
  const struct {
    int width52, height;
    BaseUnits units;
  } cases[] = {{312, 12, {6, 12}}, {324, 12, {6, 12}}, {338, 13, {7, 13}}, {416, 16, {8, 16}}};
  for (const auto& c : cases) EXPECT_EQ(BaseUnitsFromMetrics(c.width52, c.height), c.units);
}

TEST(DialogUnits, MapToPixelsRoundingHalvesUp) {
  // With base units 6 by 12, a horizontal dialog unit is 6/4 pixel and a vertical one 12/8,
  // rounded half up: 155 * 12 / 8 = 232.5 gives 233, and 7 * 6 / 4 = 10.5 gives 11.
  const BaseUnits songNine{6, 12};
  const struct {
    QRect du, px;
  } cases[] = {
      {{0, 0, 242, 155}, {0, 0, 363, 233}},
      {{64, 33, 121, 12}, {96, 50, 182, 18}},
      {{7, 7, 228, 141}, {11, 11, 342, 212}},
      {{182, 111, 0, 0}, {273, 167, 0, 0}},
      {{137, 98, 93, 8}, {206, 147, 140, 12}},
  };
  for (const auto& c : cases) EXPECT_EQ(MapDialogRect(c.du, songNine), c.px) << c.du.x();
}

// Every control where the template puts it, in pixels of the dialog font.
// Picture statics take their bitmap's size; a text static too narrow for
// its text is widened to the right.
TEST(DialogGeometry, ControlsSitWhereTheTemplateSays) {
  // Declared before the dialog, so it is destroyed after it.
  RecordingShell shell;
  CMainDlg dlg;
  ASSERT_TRUE(dlg.Create());
  const BaseUnits units = dlg.baseUnits();
  EXPECT_EQ(dlg.size(), MapDialogRect(dlg.dialogTemplate().rect, units).size());

  for (const ControlTemplate& row : dlg.dialogTemplate().controls) {
    SCOPED_TRACE(row.id);
    const QWidget* control = dlg.GetDlgItem(row.id);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->parentWidget(), &dlg);
    const QRect want = MapDialogRect(row.rect, units);
    const QRect got = control->geometry();
    // Picture statics are held to the banner bitmap's 88 by 31 size instead of the template's
    // size; only the mapped top-left is kept.
    if ((row.style & SS_TYPEMASK) == SS_BITMAP && row.windowClass == u"Static") {
      EXPECT_EQ(got, QRect(want.topLeft(), QSize(88, 31)));
      continue;
    }
    EXPECT_EQ(got.topLeft(), want.topLeft());
    EXPECT_EQ(got.height(), want.height());
    // A width mismatch is allowed only for a label, only wider, and only to exactly its text's
    // advance.
    if (got.width() != want.width()) {
      const auto* label = qobject_cast<const QLabel*>(control);
      ASSERT_TRUE(label) << "only text statics grow";
      EXPECT_GT(got.width(), want.width());
      EXPECT_EQ(got.width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
  }
}

// With the Song/Ming face this machine is set up with, the numbers the
// reference desktop gives.
TEST(DialogGeometry, KnownFontMetricGivesReferencePixels) {
  RecordingShell shell;
  CMainDlg dlg;
  ASSERT_TRUE(dlg.Create());
  // The reference pixel numbers assume base units of 6 by 12. Any other dialog font gives other
  // numbers, so the test skips rather than fails.
  if (dlg.baseUnits() != BaseUnits{6, 12})
    GTEST_SKIP() << "dialog font measures " << dlg.baseUnits().cx << "x" << dlg.baseUnits().cy;
  EXPECT_EQ(dlg.size(), QSize(363, 233));
  const struct {
    int id;
    QRect px;
  } cases[] = {
      {1000, {11, 11, 342, 212}}, {1003, {96, 50, 182, 18}}, {1011, {293, 95, 50, 18}},
      {1006, {90, 143, 114, 23}}, {1007, {155, 185, 54, 21}}, {1008, {155, 128, 54, 21}},
      {1016, {30, 53, 56, 12}},   {1024, {273, 167, 0, 0}},   {1026, {20, 155, 324, 59}},
  };
  // These are the numbers MapDialogRect gives at 6 by 12, as in the mapping cases above; e.g.
  // 96,50,182,18 and 273,167,0,0.
  for (const auto& c : cases) EXPECT_EQ(dlg.GetDlgItem(c.id)->geometry(), c.px) << c.id;
}
