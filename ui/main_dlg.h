// The main dialog: two tab pages over one set of controls, the compress page
// and the encrypt page, each with a source and a destination path, and the
// commands behind their buttons.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <functional>

#include "byte_stream.h"
#include "framework/cdialog.h"
#include "framework/csliderctrl.h"
#include "framework/ctabctrl.h"
#include "link_label.h"
#include "operation_runner.h"
#include "operations.h"
#include "resource.h"

// The pages' names in the template's page column. The tab control and the
// two path captions are on "both", which no page hides.
inline constexpr char16_t kCompressPage[] = u"compress";
inline constexpr char16_t kEncryptPage[] = u"encrypt";

class CMainDlg : public CDialog {
  Q_OBJECT

 public:
  explicit CMainDlg(QWidget* parent = nullptr);

  void ShowCompressPage(bool show);
  void ShowEncryptPage(bool show);

  const CLinkLabel& authorLabel() const { return m_authorLabel; }
  const CLinkLabel& emailCaptionLabel() const { return m_emailCaptionLabel; }
  const CLinkLabel& emailLinkLabel() const { return m_emailLinkLabel; }
  const QCursor& linkCursor() const { return m_linkCursor; }

  // True from the moment an operation starts until its closing message has
  // been dismissed; input to the dialog is dropped meanwhile.
  bool isBusy() const { return m_busyPage != nullptr; }
  OperationRunner& runner() { return m_runner; }

  // A stop signal (a logout, a kill): cancels what runs and, once it has
  // cleaned up, ends the dialog and whatever box is open over it.
  void OnStopSignal(int sig);

 protected:
  void DoDataExchange() override;
  bool OnInitDialog() override;
  bool PreTranslateMessage(QObject* target, QEvent* event) override;
  bool OnCommand(int id) override;
  void OnDropFiles(const QStringList& paths) override;
  void OnOK() override {}
  // The close box and Alt+F4: during work, cancel it and end after it.
  void OnCancel() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  std::vector<std::pair<QString, QString>> TemplateSymbols() const override;

 private:
  // One page's command: its fields, its button and its texts.
  struct PageCommand {
    int sourceEdit;
    int destEdit;
    int button;
    const char16_t* idleCaption;
    const char16_t* doneText;
  };
  using Operation = std::function<tarvik::Result(const std::string& source, const std::string& dest,
                                                 const tarvik::Options& options)>;

  void OnStrengthScroll();
  void OnBrowseEncryptSource();
  void OnBrowseEncryptDest();
  void OnBrowseCompressSource();
  void OnBrowseCompressDest();
  void OnEncrypt();
  void OnCompress();
  void OnTabChange();
  void OnVisitHomePage();
  void OnAbout();

  void Browse(bool open, const char16_t* initialName, int editId);
  bool ReadPaths(const PageCommand& page);
  void Run(const PageCommand& page, Operation operation, OperationRunner::Describe describe);
  void OnOperationFinished(const tarvik::Result& result);
  void SetBusy(const PageCommand* page);
  void EndNow();
  void Warn(const QString& text, const QString& caption, int focusId);
  QString EditText(int id) const;

  QString m_sourcePath;
  QString m_destPath;
  tarvik::ByteSink m_output;
  tarvik::ByteSource m_input;
  CLinkLabel m_authorLabel;
  CLinkLabel m_emailCaptionLabel;
  CLinkLabel m_emailLinkLabel;
  CSliderCtrl m_strength;
  CTabCtrl m_tabs;
  QIcon m_icon;
  QCursor m_linkCursor;
  OperationRunner m_runner;
  // The page whose operation runs, and the state to give back after it.
  const PageCommand* m_busyPage = nullptr;
  bool m_buttonHadFocus = false;
  // Covers the dialog while busy: the busy pointer over every control.
  QPointer<QWidget> m_shield;
  // A close or a stop signal came during the work: end once it has ended.
  bool m_endWhenDone = false;
};

// The file the browse buttons start with: `name` in the user's desktop
// folder, or in the home folder when there is no desktop folder.
QString InitialBrowsePath(const QString& name);
